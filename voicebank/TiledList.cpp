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

void TiledList::resized()
{
    if (items.isEmpty())
        return;
    juce::Grid grid;
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.autoFlow = juce::Grid::AutoFlow::row;
    using Track = juce::Grid::TrackInfo;
    for (int c = 0; c < columns; ++c)
        grid.templateColumns.add (Track (juce::Grid::Fr (1)));
    for (int r = 0; r < getNumRows(); ++r)
        grid.templateRows.add (Track (juce::Grid::Fr (1)));
    for (auto* item : items)
        grid.items.add (juce::GridItem (*item));
    grid.performLayout ({ padding, padding, std::max (getWidth() - 2 * padding, 0),
                          std::max (getHeight() - 2 * padding, 0) });

    // Each item at the item size, centred in the cell the grid gave it.
    for (auto* item : items)
    {
        const auto cell = item->getBounds();
        item->setBounds (cell.getX() + (cell.getWidth() - itemWidth) / 2,
                         cell.getY() + (cell.getHeight() - itemHeight) / 2, itemWidth, itemHeight);
    }
}
}   // namespace VoiceBank
