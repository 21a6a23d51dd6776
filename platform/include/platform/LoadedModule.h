#pragma once

// The handle of a loaded shared module, as dlopen gave it to whoever loaded the module.

namespace ov {

// The handle of the loaded module that holds `address` (a function or object of it), the same
// handle its loader got from dlopen; nullptr where the address is in no module the loader can
// name again (the program itself, memory of no module). Asking the loader takes its lock and
// compares the names of every loaded object, so a module that needs its handle often asks once
// and keeps the answer.
void* LoadedModuleHandle(const void* address);

}  // namespace ov
