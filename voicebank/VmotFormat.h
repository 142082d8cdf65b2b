#pragma once
// The header of the vmot lip-sync animation format's first version: the magic a reader compares the
// file's first four bytes with, the version, and the loading picture embedded after it.
#include <cstdint>
#include <memory>
#include <string>

namespace VoiceBank::VmotFormat::InternalSpecs
{
class Header_origin
{
public:
    Header_origin() = default;
    virtual ~Header_origin() = default;

    /** Always 0; nothing relies on it. */
    virtual int reservedQuery() const { return 0; }

    std::string magic { "VMOT" };
    uint8_t version = 0;
    int32_t imageLength = 0;
    std::unique_ptr<uint8_t[]> imageData;
};
}   // namespace VoiceBank::VmotFormat::InternalSpecs
