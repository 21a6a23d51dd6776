/*
 * Passes the version numbers and names of ov_version.h on through functions, so callers need not
 * include it.
 */
#include "core/Version.h"

#include "ov_version.h"

namespace ov {

ProductVersion GetProductVersion()
{
    return {OV_VERSION_MAJOR, OV_VERSION_MINOR, OV_VERSION_PATCH, OV_VERSION_TWEAK};
}

const char* GetProductName() { return OV_PRODUCT_NAME; }
const char* GetCompanyName() { return OV_COMPANY_NAME; }

}  // namespace ov
