#pragma once
// One synthesis frame of the pitch editor's curve: the user's edit laid over the model's pitch where the
// user edited, with its applicable mark.
namespace QO
{
struct TimeBasedPitchFrame
{
    float pitch = 0.0f;
    float value = 0.0f;
    bool applicable = false;
};
static_assert (sizeof (TimeBasedPitchFrame) == 12);
}   // namespace QO
