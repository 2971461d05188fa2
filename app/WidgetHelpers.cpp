#include "WidgetHelpers.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "traymenu/IconFiles.h"

#include <QAction>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>

QIcon GetFileIcon(const QString& path)
{
    core::debugLine(QStringLiteral("Получаем иконку из файла %1 Успех?").arg(path));
    const QFileInfo fi(path);
    if (fi.exists()) {
        static QFileIconProvider provider;
        const QIcon icon = provider.icon(fi);
        core::debugLine(QStringLiteral("Успех"));
        return icon; // may be empty: the desktop has no icon for this type
    }
    core::debugLine(QStringLiteral("Не успех. Получили дефолтную иконку %1").arg(path));
    return QIcon(core::globals().RootDir + QStringLiteral("/modules/system/default.ico"));
}

int SetMenuIcon(QAction* item, const QString& icoPath, TImageList& images)
{
    core::debugLine(QStringLiteral("Загружаем иконку из файла %1 Успех?").arg(icoPath));
    const QIcon icon = traymenu::iconFiles().load(icoPath);
    int index = kDefaultMenuImage;
    if (!icon.isNull()) {
        images.append(icon);
        index = static_cast<int>(images.size()) - 1;
        core::debugLine(QStringLiteral("Успех"));
    } else {
        core::debugLine(QStringLiteral("Не успех. Загружаем иконку с индексом 12"));
    }
    if (item && index < images.size())
        item->setIcon(images.at(index));
    if (item)
        item->setData(index);
    return index;
}

void setTabShown(QTabWidget* pages, int index, bool shown)
{
    if (pages->isTabVisible(index) != shown)
        pages->setTabVisible(index, shown);
}

int terrariam(QListWidget* list)
{
    const QFontMetrics fm(list->font());
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(list->item(i)->text()));
    const int extent = widest + 2;
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setProperty("scrollExtent", extent);
    return extent;
}

platform::Button MyMessageDlg(QWidget* owner, const QString& msg, platform::MsgType type, platform::Buttons buttons,
                              const QStringList& captions, const QString& dlgCaption)
{
    Q_UNUSED(owner); // the windowed dialogs centre every box on the screen or its active window
    platform::Message m;
    m.type = type;
    m.text = msg;
    m.caption = dlgCaption;
    m.buttons = buttons;
    m.captions = captions;
    return platform::messageBox(m);
}
