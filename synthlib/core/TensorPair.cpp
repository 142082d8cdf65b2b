/*
 * Reads a model member made of two parallel arrays of tensors into a list of value pairs, matched
 * by position.
 */
#include "synthlib/core/TensorPair.h"

#include <string>

namespace Dorn
{
std::vector<TensorPair> ReadTensorPairList (const ModelObject& object, MemberKey key)
{
    const picojson::array& arrays = object.requireArray (key);
    if (arrays.size() < 2)
        object.fail (std::string (key.name) + " needs two arrays");
    const auto& first = arrays[0].get<picojson::array>();
    const auto& second = arrays[1].get<picojson::array>();
    // Only a shorter second array fails: lengths 3 and 5 give three pairs and the last two tensors
    // are ignored.
    if (second.size() < first.size())
        object.fail (std::string (key.name) + "' second array is shorter than the first");
    std::vector<TensorPair> list;
    list.reserve (first.size());
    for (size_t i = 0; i < first.size(); ++i)
        list.push_back ({ ReadTensorValues (first[i]), ReadTensorValues (second[i]) });
    return list;
}
}   // namespace Dorn
