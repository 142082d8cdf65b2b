#pragma once
// Two float lists read from two tensors of a model file, e.g. the low and high ends of a set of
// ranges, and the reader of a list of them.
#include <vector>

#include "synthlib/core/ModelDocument.h"

namespace Dorn
{
struct TensorPair
{
    std::vector<float> first;
    std::vector<float> second;
};

/** The member is an array whose elements 0 and 1 are arrays of tensors; pair i joins tensor i of the
    first with tensor i of the second (ReadTensorValues), one pair per tensor of the first. Fails
    "<where>: <name> needs two arrays" and "<where>: <name>' second array is shorter than the first". */
std::vector<TensorPair> ReadTensorPairList (const ModelObject& object, MemberKey key);
}   // namespace Dorn
