#include "app/WidgetHelpers.h"
#include "app/general.h"
#include "windows/LogPages.h"
#include "windows/TForm8.h"

#include <QPlainTextEdit>
#include <QTabWidget>

// Fills every page of the viewer from the end of its log, shows only the pages of the servers in use,
// and brings the viewer to the front. A settings error leaves the viewer as far as it got and reaches
// the caller.
void TForm4::openlogs(QObject*)
{
    if (Form8 == nullptr)
        return;
    TForm8& v = *Form8;
    const qint64 limit = logs::byteLimit(Settings());
    const auto pages = logs::logPages(Settings(), RootDir(), ProfileName);
    v.applyTexts();
    for (QPlainTextEdit* memo : v.Memos)
        memo->clear();

    const bool utf8 = v.utf8Chosen();
    // Shows or hides the page, then reads it; true when it now holds text.
    auto read = [&](int i) {
        const logs::LogPage& page = pages[i];
        if (page.conditional) {
            if (!page.there && v.PageControl1->currentIndex() == i)
                v.PageControl1->setCurrentIndex(0);
            setTabShown(v.PageControl1, i, page.there);
            if (!page.there)
                return false;
        }
        const QByteArray tail = logs::readTail(page.path, limit);
        if (tail.isEmpty())
            return false;
        v.Memos[i]->setPlainText(logs::pageText(tail, page.encoding, utf8, i == logs::kPhpPage));
        return true;
    };
    // The page in view first, so an open viewer shows its news before the other pages are read.
    const int active = v.PageControl1->currentIndex();
    if (read(active) && v.isVisible())
        logs::ScrollMemoToEnd(v.Memos[active]);
    for (int i = 0; i < logs::kPageCount; ++i) {
        if (i != active)
            read(i);
    }
    if (!v.isVisible())
        v.show();
    logs::ScrollMemoToEnd(v.Memos[v.PageControl1->currentIndex()]);
    v.updateEncodingList();
    if (v.isMinimized())
        v.showNormal();
    v.raise();
    v.activateWindow();
}
