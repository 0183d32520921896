#pragma once

// Files of the installed product that the programs name: the links, the
// document type's icon and commands, the uninstall entry and the
// uninstaller's manifest. A payload without one of them installs links and
// commands that point at nothing, so the build checks every payload for
// these names (cmake/payload_check.cmake reads this header: keep one
// definition per line, with what uses the file after it).
#define PRODUCT_BUILDER_PROGRAM "Lumivane Builder.exe"  // the Builder link, the document type's Edit command
#define PRODUCT_VIEWER_PROGRAM "Lumivane Viewer.exe"  // the Viewer link, the document type's Open command, the uninstall entry's icon
#define PRODUCT_HELP_FILE "Help\\Lumivane.chm"  // the Help & Support link
#define PRODUCT_DOCUMENT_ICON "Data Root\\System\\Overlays\\Icon.ico"  // the document type's icon
#define PRODUCT_UNINSTALLER "Uninstall\\Uninstall.exe"  // the uninstall link and the uninstall entry's commands
#define PRODUCT_MANIFEST "UnInstall\\Manifest.txt"  // the uninstaller's list of installed files
