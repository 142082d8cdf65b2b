#pragma once
// Two float lists read from two tensors of a model file, e.g. the low and high ends of a set of
// ranges.
#include <vector>

namespace Dorn
{
struct TensorPair
{
    std::vector<float> first;
    std::vector<float> second;
};
}   // namespace Dorn
