#pragma once
// A fixed-size queue of movable items between exactly one producer thread and one consumer thread,
// on the framework's lock-free FIFO positions. Neither side allocates, locks or waits; an item is
// moved in by the producer and moved out (its slot left empty) by the consumer, so the consumer
// decides where an item's last reference is dropped.
#include <juce_core/juce_core.h>

#include <array>
#include <utility>

namespace Kesto
{
template <typename Item, int Capacity>
class SpscQueue
{
public:
    /** One slot always stays free: at most Capacity - 1 items wait. */
    static constexpr int capacity = Capacity;

    /** Producer: room for this many more items. */
    int freeSpace() const noexcept { return fifo.getFreeSpace(); }

    /** Consumer: items waiting. */
    int numReady() const noexcept { return fifo.getNumReady(); }

    /** Producer: moves the item in when there is room; false (the item untouched) when full. */
    bool push (Item& item) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;
        slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = std::move (item);
        return true;
    }

    /** Consumer: moves the oldest item out into `item`; false when none waits. */
    bool pop (Item& item) noexcept
    {
        const auto scope = fifo.read (1);
        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;
        auto& slot = slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        item = std::move (slot);
        slot = Item {};
        return true;
    }

private:
    juce::AbstractFifo fifo { Capacity };
    std::array<Item, (size_t) Capacity> slots {};
};
}   // namespace Kesto
