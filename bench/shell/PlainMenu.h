#pragma once

// The program's main menu built as plain Qt menus and actions, as a bare window would hold it:
// the anchors' share of what the program's own menu costs.

#include <QMenu>
#include <QMenuBar>
#include <QString>

#include <vector>

#include "shell/MainMenu.h"

inline void AddPlainMenu128(QMenuBar* bar)
{
    std::vector<QMenu*> stack;
    for (const CMainMenu::Item& item : CMainMenu::Menu128()) {
        QMenu* current = stack.empty() ? nullptr : stack.back();
        if (item.id == -1)
            stack.push_back(current ? current->addMenu(QString::fromUtf8(item.text))
                                    : bar->addMenu(QString::fromUtf8(item.text)));
        else if (item.id == -2)
            stack.pop_back();
        else if (item.id == 0 && current)
            current->addSeparator();
        else if (current)
            current->addAction(QString::fromUtf8(item.text));
    }
}
