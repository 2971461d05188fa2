#pragma once

// The data-driven parts of the tools submenu (web and desktop tools, configuration files) and the
// program sections built from the program folder. The rebuild calls them in its order.

#include "MenuBuilder.h"

#include <QString>

class QAction;
class QMenu;
class TForm4;

namespace traymenu
{

// The web administration tools and the console: the entries before the tools' first separator,
// disabled until the servers run. Each tool is there only when its files are and its server is chosen.
void webTools(MenuBuilder& b, TForm4& f, QMenu* tools, bool dark);

// The configuration-files submenu: one entry per chosen server, then the hosts file.
void configFiles(MenuBuilder& b, TForm4& f, QMenu* tools);

// Calculator (when the desktop has one), converter and, for the administrator, the desktop's settings.
void desktopTools(MenuBuilder& b, TForm4& f, QMenu* tools);

// The submenu that gives and takes back the trust of the tree's certificate authority in the browsers.
void certificateEntries(MenuBuilder& b, QMenu* tools);

// The program folder's categories, applications and shortcuts, at the root or in a programs submenu;
// fills ProgramPaths and ShortcutPaths.
void programSections(MenuBuilder& b, TForm4& f, QMenu* root);

// Gives an entry the desktop's icon of a file, appended to the image list (nothing while images are off).
void setFileImage(const MenuBuilder& b, QList<QIcon>& images, QAction* item, const QString& path);

} // namespace traymenu
