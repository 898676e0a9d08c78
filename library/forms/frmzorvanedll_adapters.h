/*
 * Three adapters let the scan, the direct download and the preview drive frmZorvaneDLL's controls
 * through their view interfaces. Each adapter holds only a reference to the window it was built
 * with, so it must not outlive that window. ScanAdapter maps row work onto lsvFlashUrl, status
 * onto sbPanel1 and progress onto pbFlashPB. DownloadAdapter maps status text and the blink timer
 * tmStutsBar, and reports an exit when either the Exit button or a close during the download asked
 * for one. PreviewAdapter turns the preview's positions into list items.
 */
#pragma once
// How the window's controls serve the scan and the direct download units.
#include "library/download/directdownload.h"
#include "library/forms/frmzorvanedll.h"
#include "library/preview/flashpreview.h"
#include "library/scan/pagescan.h"
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

namespace zv {

class frmZorvaneDLL::ScanAdapter : public ScanView {
public:
    explicit ScanAdapter(frmZorvaneDLL& window) : w(window) {}
    void clearRows() override { w.lsvFlashUrl->clear(); }
    void setPanel1(const QString& text) override { w.sbPanel1->setText(text); }
    void showProgress() override { w.pbFlashPB->setVisible(true); }
    void setProgressMax(int max) override { w.pbFlashPB->setMaximum(max); }
    void setProgress(int value) override { w.pbFlashPB->setValue(value); }
    void hideProgress() override
    {
        // The bar goes back to its minimum before it is hidden, so the next showProgress starts
        // from an empty bar.
        w.pbFlashPB->setValue(w.pbFlashPB->minimum());
        w.pbFlashPB->setVisible(false);
    }
    void addRow(const QString& name, const QString& url) override { w.addMovieRow(name, url); }
    int rowCount() const override { return w.lsvFlashUrl->topLevelItemCount(); }
    void redraw() override { w.lsvFlashUrl->viewport()->update(); }

private:
    frmZorvaneDLL& w;
};

class frmZorvaneDLL::DownloadAdapter : public DownloadView {
public:
    explicit DownloadAdapter(frmZorvaneDLL& window) : w(window) {}
    void setPanel1(const QString& text) override { w.sbPanel1->setText(text); }
    void setStatusTimerEnabled(bool enabled) override
    {
        if (enabled)
            w.tmStutsBar->start();
        else
            w.tmStutsBar->stop();
    }
    bool exitRequested() const override { return w.mblnExitRequested || w.m_closedDuringDownload; }

private:
    frmZorvaneDLL& w;
};

class frmZorvaneDLL::PreviewAdapter : public PreviewList {
public:
    explicit PreviewAdapter(frmZorvaneDLL& window) : w(window) {}
    int count() const override { return w.lsvFlashUrl->topLevelItemCount(); }
    // The preview counts from 1 and the tree from 0: pos1 1 is top-level item 0, and pos1 equal to
    // count() is the last item.
    bool selected(int pos1) const override { return w.lsvFlashUrl->topLevelItem(pos1 - 1)->isSelected(); }
    QString tag(int pos1) const override { return w.lsvFlashUrl->topLevelItem(pos1 - 1)->data(0, Qt::UserRole).toString(); }
    void focus() override { w.lsvFlashUrl->setFocus(); }
    QString pageAddress() const override;

private:
    frmZorvaneDLL& w;
};

} // namespace zv
