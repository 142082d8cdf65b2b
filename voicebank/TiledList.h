#pragma once
// A grid of equally sized items, filled row by row: the voice-bank cards of the editor's picker and the singer
// style icons of the loading tool. It owns its items; each sits centred in its cell at the item size.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace VoiceBank
{
class TiledList : public juce::Component
{
public:
    TiledList() = default;

    /** Appends an item, shown, as a child of the list. */
    juce::Component& addItem (std::unique_ptr<juce::Component> item);
    /** Deletes every item, the last first. */
    void clearItems();
    /** Room for this many items without growing. */
    void reserveItems (int count) { items.ensureStorageAllocated (count); }

    int getNumItems() const noexcept { return items.size(); }
    juce::Component* getItem (int index) const noexcept { return items[index]; }

    void setColumns (int newColumns) noexcept { columns = std::max (1, newColumns); }
    void setPadding (int newPadding) noexcept { padding = std::max (0, newPadding); }
    void setItemSize (int width, int height) noexcept
    {
        itemWidth = std::max (0, width);
        itemHeight = std::max (0, height);
    }
    /** A square item. */
    void setItemSize (int side) noexcept { setItemSize (side, side); }

    int getColumns() const noexcept { return columns; }
    int getPadding() const noexcept { return padding; }
    int getItemWidth() const noexcept { return itemWidth; }
    int getItemHeight() const noexcept { return itemHeight; }
    /** Rows the items fill. */
    int getNumRows() const noexcept { return (items.size() + columns - 1) / columns; }

    /** Puts every item in its cell; resizing the list does it too, so a list that keeps its size after its
        items changed calls this instead. */
    void layOutItems();

    void resized() override { layOutItems(); }

private:
    juce::OwnedArray<juce::Component> items;
    int columns = 6, padding = 4, itemWidth = 64, itemHeight = 64;
    std::array<int, 7> cellsLayout {};                 // what the cells below were laid out for
    std::vector<juce::Rectangle<int>> cells;           // each item's bounds

    JUCE_DECLARE_NON_COPYABLE (TiledList)
};
}   // namespace VoiceBank
