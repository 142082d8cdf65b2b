#pragma once
// A menu as rows a test can compare: each item's text, whether it is a separator, enabled, ticked or a sub-menu.
#include <juce_gui_basics/juce_gui_basics.h>

#include <ostream>
#include <string>
#include <vector>

namespace qotest
{
struct MenuRow
{
    std::string text;   // "-" for a separator
    bool enabled = true, ticked = false, subMenu = false;

    bool operator== (const MenuRow& o) const
    {
        return text == o.text && enabled == o.enabled && ticked == o.ticked && subMenu == o.subMenu;
    }
    friend std::ostream& operator<< (std::ostream& out, const MenuRow& r)
    {
        return out << '"' << r.text << '"' << (r.enabled ? "" : " disabled") << (r.ticked ? " ticked" : "")
                   << (r.subMenu ? " sub-menu" : "");
    }
};

inline std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            rows.push_back ({ "-", true, false, false });
        else
            rows.push_back ({ item.text.toStdString(), item.isEnabled, item.isTicked, item.subMenu != nullptr });
    }
    return rows;
}

/** Runs the action of the item with the given text (the first one found, sub-menus included); false if none. */
inline bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text && it.getItem().action != nullptr)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

/** The sub-menu of the item with the given text; an empty menu if none. */
inline juce::PopupMenu subMenuOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().subMenu != nullptr)
            return *it.getItem().subMenu;
    return {};
}
}   // namespace qotest
