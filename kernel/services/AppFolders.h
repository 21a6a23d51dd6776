#pragma once
// The program's folders: the per-user and all-users data folders, each the chain maker
// ("Telvora"), product ("Orvanta") and version ("a.b.c.d") under a base folder, with every level
// created when it is missing. This is the one builder of that chain: the settings file, the
// event log and the application variables all take their folders from here.

#include <string>

namespace ov {

// The program's version as "%i.%i.%i.%i".
std::string VersionString();
// "Telvora/Orvanta/<version>".
std::string ProductFolderChain();
// Creates `base` and the chain under it, each level only when it does not exist yet, and
// returns base + "/" + chain; empty for an empty base. A level that cannot be created is not
// reported (the path is returned all the same).
std::string MakeProductFolder(const std::string& base);

// The per-user data folder of the program: the generic data location of the user
// (QStandardPaths, $XDG_DATA_HOME) with the chain.
std::string UserDataFolder();

// The base of the all-users folder, unless the program has set another: the first of the
// system's shared data folders ($XDG_DATA_DIRS) that the user may write to, else the user's own
// data folder ($XDG_DATA_HOME).
std::string AllUsersDataRoot();
void SetAllUsersDataRoot(const std::string& root);
// The all-users data folder of the program: that base with the chain.
std::string AllUsersDataFolder();

}  // namespace ov
