// The product's version, defined once for everything that states it: the
// setup's caption, the uninstall entry and the product key in the registry,
// the log and the version information of each program; and the name and
// maker for the version information and the uninstall entry (the texts
// spell them out themselves). Read by the C++ code and by the resource
// compiler, so it holds preprocessor definitions only.
//
// The version's four parts come from the build (the LUMIVANE_VERSION cache
// option writes product_version_build.h into the build tree); a build
// without that header is version 1.5.0.0.
#pragma once

#if defined(__has_include)
#if __has_include("product_version_build.h")
#include "product_version_build.h"
#endif
#endif

#ifndef LUMIVANE_VERSION_MAJOR
#define LUMIVANE_VERSION_MAJOR 1
#define LUMIVANE_VERSION_MINOR 5
#define LUMIVANE_VERSION_PATCH 0
#define LUMIVANE_VERSION_BUILD 0
#endif

#define LUMIVANE_STRINGIZE_(x) #x
#define LUMIVANE_STRINGIZE(x) LUMIVANE_STRINGIZE_(x)

// "1.5": what a person reads (the caption's "v1.5", the version in the
// list of installed programs).
#define LUMIVANE_VERSION_TEXT LUMIVANE_STRINGIZE(LUMIVANE_VERSION_MAJOR.LUMIVANE_VERSION_MINOR)
// "1.5.0.0": the four-part version: the file version, DisplayVersion, the
// product key's Version value, the log.
#define LUMIVANE_FILE_VERSION_TEXT LUMIVANE_STRINGIZE(LUMIVANE_VERSION_MAJOR.LUMIVANE_VERSION_MINOR.LUMIVANE_VERSION_PATCH.LUMIVANE_VERSION_BUILD)

#define LUMIVANE_PRODUCT_NAME "Lumivane"
#define LUMIVANE_COMPANY_NAME "Corvexa"
// Code page 1252: 0xA9 is the copyright sign.
#define LUMIVANE_COPYRIGHT "Copyright \xA9 2026 Corvexa. All rights reserved."
