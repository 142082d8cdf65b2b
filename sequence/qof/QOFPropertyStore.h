#pragma once
// What the clip export and the saved state take their data from: a store holding copies of the edited
// sequence and of the lyric editor's synthesized-note rows, made on request by a factory (the processor).
#include "sequence/QOSequenceData.h"
#include "sequence/qof/SynthesisNoteRow.h"

#include <memory>
#include <vector>

namespace QO
{
class IQOFPropertyStore
{
public:
    virtual ~IQOFPropertyStore() = default;
    virtual bool hasSequenceData() const = 0;
    /** The store's copy of the sequence; lives as long as the store. */
    virtual const QOSequenceData& getSequenceData() const = 0;
    virtual bool hasPitchData() const = 0;
    /** The store's copy of the synthesized-note rows, one per note of the sequence. */
    virtual const std::vector<SynthesisNoteRow>& getPitchData() const = 0;
};

class IQOFPropertyStoreFactory
{
public:
    virtual ~IQOFPropertyStoreFactory() = default;
    /** A new store with copies of the current data. */
    virtual std::unique_ptr<IQOFPropertyStore> createPropertyStore() = 0;
};
}   // namespace QO
