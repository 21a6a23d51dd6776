#pragma once

namespace ov {

// The product version as one a.b.c.d, from the build; settings folders and the
// profile name are derived from it.
struct ProductVersion {
    int major;
    int minor;
    int build;
    int revision;
};

ProductVersion GetProductVersion();
const char* GetProductName();
const char* GetCompanyName();

}  // namespace ov
