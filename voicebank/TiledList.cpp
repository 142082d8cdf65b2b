/*
 * Holds the items as child components and places them by computing one rectangle per item, then
 * applying it by index. Adding or clearing items moves nothing, so layOutItems must follow when
 * the list keeps its size.
 */
#include "voicebank/TiledList.h"

namespace VoiceBank
{
juce::Component& TiledList::addItem (std::unique_ptr<juce::Component> item)
{
    auto* added = items.add (item.release());
    addAndMakeVisible (added);
    return *added;
}

void TiledList::clearItems()
{
    for (int i = items.size(); --i >= 0;)
        items.remove (i);
    items.clear();
}

void TiledList::layOutItems()
{
    if (items.isEmpty())
        return;
    // The cells depend only on these: a list rebuilt with as many items at the same size reuses them.
    const std::array<int, 7> layout { items.size(), columns, padding, getWidth(), getHeight(), itemWidth, itemHeight };
    // The stored layout starts as zeros and there is at least one item here, so the first pass
    // computes the cells.
    if (layout != cellsLayout)
    {
        juce::Grid grid;
        grid.justifyItems = juce::Grid::JustifyItems::stretch;
        grid.alignItems = juce::Grid::AlignItems::stretch;
        grid.justifyContent = juce::Grid::JustifyContent::stretch;
        grid.alignContent = juce::Grid::AlignContent::stretch;
        grid.autoFlow = juce::Grid::AutoFlow::row;
        using Track = juce::Grid::TrackInfo;
        for (int c = 0; c < columns; ++c)
            grid.templateColumns.add (Track (juce::Grid::Fr (1)));
        // Rows round up: 13 items in 6 columns make 3 rows.
        for (int r = 0; r < getNumRows(); ++r)
            grid.templateRows.add (Track (juce::Grid::Fr (1)));
        for (int i = 0; i < items.size(); ++i)
            grid.items.add (juce::GridItem());
        grid.performLayout ({ padding, padding, std::max (getWidth() - 2 * padding, 0),
                              std::max (getHeight() - 2 * padding, 0) });

        // Each item at the item size, centred in the cell the grid gave it.
        cells.clear();
        for (const auto& gridItem : grid.items)
        {
            const auto cell = gridItem.currentBounds.getSmallestIntegerContainer();
            // An item 64 wide in a cell 100 wide at x 4 lands at 22; one wider than its cell
            // overhangs it on both sides.
            cells.emplace_back (cell.getX() + (cell.getWidth() - itemWidth) / 2,
                                cell.getY() + (cell.getHeight() - itemHeight) / 2, itemWidth, itemHeight);
        }
        cellsLayout = layout;
    }
    // Applied even when the cells are reused, since newly added items have not been given their
    // bounds yet.
    for (int i = 0; i < items.size(); ++i)
        items.getUnchecked (i)->setBounds (cells[(size_t) i]);
}
}   // namespace VoiceBank
