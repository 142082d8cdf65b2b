#pragma once
// The level meter's source over the processor's output level detector.
#include "engine/dsp/OutputLevelMeter.h"
#include "ui/CustomWidgets.h"

class OutputLevelSource final : public QO::LevelMeter::LevelSource
{
public:
    /** The detector must outlive this source. */
    explicit OutputLevelSource (const Kesto::OutputLevelMeter& meter) noexcept
        : meter (meter)
    {
    }

    float getEnvelopeLevel() const noexcept override { return meter.getLevel(); }
    float getPeakLevel() const noexcept override { return meter.getPeak(); }

private:
    const Kesto::OutputLevelMeter& meter;
};
