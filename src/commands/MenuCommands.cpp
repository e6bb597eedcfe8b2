// The shared context menu: which pane it serves, its check marks, and the view, sort, paste,
// refresh and text-size commands.
#include <algorithm>

#include "app/MainImpl.h"
#include "layout/PanelWidgets.h"
#include "shell/pane/ExplorerCombobox.h"
#include "toolkit/Menus.h"

void TMain::PopupMenuPopup(QObject*) {
    // Hit test in screen coordinates: left and top edges inside, right and bottom outside; the
    // first pane in registry order wins, whether its layout shows it or not.
    const QPoint point = PopupMenu->PopupPoint();
    PopupPane = nullptr;
    for (std::size_t i = 0; i < PaneList.size(); ++i) {
        TVirtualExplorerListviewEx* pane = PaneList[i];
        auto* host = qobject_cast<TPanel*>(pane->parentWidget());
        if (!host || !host->parentWidget())
            continue;
        QWidget* rowPanel = host->parentWidget();
        const QPoint topLeft = rowPanel->mapToGlobal(QPoint(host->Left(), host->Top()));
        const QPoint bottomRight = rowPanel->mapToGlobal(
            QPoint(host->Left() + host->Width(), host->Top() + host->Height()));
        if (topLeft.x() <= point.x() && point.x() < bottomRight.x() && topLeft.y() <= point.y() &&
            point.y() < bottomRight.y()) {
            PopupPane = pane;
            break;
        }
    }

    RebuildNewMenu();

    // With no pane under the point only the window's own commands (layout, text size) apply.
    for (TMenuItem* item : {MINew, MIPaste, PasteShortcut1, MIPaneStyle, ArrangeBy1, MIRefresh})
        item->Enabled = PopupPane != nullptr;
    if (PopupPane) {
        TMenuItem* styles[] = {MILargeIcons, MISmallIcons, MIList, MIDetails, MIThumbnails};
        const int style = PopupPane->ViewStyle();
        if (style >= 0 && style < 5)
            styles[style]->SetChecked(true);

        const int size = PopupPane->FontSize();
        if (size == 9)
            MITextSizeSmall->SetChecked(true);
        else if (size == 11)
            MITextSizeLarge->SetChecked(true);
        else
            MITextSizeMedium->SetChecked(true);
    }
    if (LayoutIndex >= 0 && LayoutIndex < MILayout->Count())
        MILayout->Items(LayoutIndex)->SetChecked(true);
    if (PopupPane) {
        TVTHeader& header = PopupPane->Header();
        const int column = header.SortColumn();
        // A header without a sort column has no caption to match: no Arrange By mark changes.
        if (column >= 0 && column < header.Columns().Count()) {
            const QString caption = header.Columns().GetItem(column)->Text();
            if (caption == QLatin1String("Name"))
                MISortByName->SetChecked(true);
            else if (caption == QLatin1String("Type"))
                MISortByType->SetChecked(true);
            else if (caption == QLatin1String("Size"))
                MISortBySize->SetChecked(true);
            else if (caption == QLatin1String("Date Modified"))
                MISortByDateModified->SetChecked(true);
        }
        if (header.SortDirection() == sdAscending)
            MISortAscending->SetChecked(true);
        else
            MISortDescending->SetChecked(true);
    }
}

void TMain::MILargeIconsClick(QObject*) {
    if (PopupPane)
        PopupPane->SetViewStyle(vsxIcon);
}
void TMain::MISmallIconsClick(QObject*) {
    if (PopupPane)
        PopupPane->SetViewStyle(vsxSmallIcon);
}
void TMain::MIListClick(QObject*) {
    if (PopupPane)
        PopupPane->SetViewStyle(vsxList);
}
void TMain::MIDetailsClick(QObject*) {
    if (PopupPane)
        PopupPane->SetViewStyle(vsxReport);
}
void TMain::MIThumbnailsClick(QObject*) {
    if (PopupPane)
        PopupPane->SetViewStyle(vsxThumbs);
}

void TMain::MISortByNameClick(QObject*) {
    if (PopupPane)
        SortPaneByCaption(PopupPane, QStringLiteral("Name"));
}
void TMain::MISortByTypeClick(QObject*) {
    if (!PopupPane)
        return;
    PopupPane->SetFileSort(fsFileExtension);
    SortPaneByCaption(PopupPane, QStringLiteral("Type"));
}
void TMain::MISortBySizeClick(QObject*) {
    if (PopupPane)
        SortPaneByCaption(PopupPane, QStringLiteral("Size"));
}
void TMain::MISortByDateModifiedClick(QObject*) {
    if (PopupPane)
        SortPaneByCaption(PopupPane, QStringLiteral("Date Modified"));
}

void TMain::MISortAscendingClick(QObject*) {
    if (!PopupPane)
        return;
    // A sort waiting for a move takes the direction chosen meanwhile.
    if (PopupPane->SortCaptionWhenSettled())
        PopupPane->SetSortDirectionWhenSettled(sdAscending);
    PopupPane->Header().SetSortDirection(sdAscending);
    ResortPane(PopupPane);
}
void TMain::MISortDescendingClick(QObject*) {
    if (!PopupPane)
        return;
    // A sort waiting for a move takes the direction chosen meanwhile.
    if (PopupPane->SortCaptionWhenSettled())
        PopupPane->SetSortDirectionWhenSettled(sdDescending);
    PopupPane->Header().SetSortDirection(sdDescending);
    ResortPane(PopupPane);
}

void TMain::MIPasteClick(QObject*) {
    if (PopupPane)
        PopupPane->PasteFromClipboard();
}

// Pastes the clipboard's items as symbolic links in the pane's folder.
void TMain::PasteShortcut1Click(QObject*) {
    if (PopupPane)
        PopupPane->PasteShortcutFromClipboard();
}

void TMain::MIRefreshClick(QObject*) {
    if (!PopupPane)
        return;
    const int column = PopupPane->Header().SortColumn();
    const TSortDirection direction = PopupPane->Header().SortDirection();
    PopupPane->RefreshTree(false);
    PopupPane->Header().SetSortColumn(column);
    PopupPane->Header().SetSortDirection(direction);
    ResortPane(PopupPane);
}

void TMain::SetTextSize(int size) {
    for (std::size_t i = 0; i < PaneList.size(); ++i) {
        PaneList[i]->SetFontSize(size);
        PaneCombos[PaneList[i]]->SetFontSize(size);
    }
}
void TMain::StepTextSize(TVirtualExplorerListviewEx* pane, int step) {
    TMenuItem* const sizes[] = {MITextSizeSmall, MITextSizeMedium, MITextSizeLarge};
    // The entry the menu marks: Small for 9, Large for 11, Medium for any other size.
    const int size = pane->FontSize();
    const int marked = size == 9 ? 0 : size == 11 ? 2 : 1;
    const int chosen = step == 0 ? 0 : std::clamp(marked + step, 0, 2);
    if (step != 0 && chosen == marked)
        return;
    sizes[chosen]->Click();
}
void TMain::MITextSizeSmallClick(QObject*) {
    SetTextSize(9);
}
void TMain::MITextSizeMediumClick(QObject*) {
    SetTextSize(10);
}
void TMain::MITextSizeLargeClick(QObject*) {
    SetTextSize(11);
}

void TMain::SortPaneByCaption(TCustomVirtualExplorerTree* pane, const QString& caption,
                              std::optional<TSortDirection> direction) {
    // A pane on its way to another folder is sorted there: the caption is matched against that
    // folder's columns once the move settles (and replaces a caption waiting already).
    if (pane->MovePending()) {
        pane->SetSortCaptionWhenSettled(caption);
        if (direction)
            pane->SetSortDirectionWhenSettled(*direction);
        return;
    }
    TVTHeader& header = pane->Header();
    for (int i = 0; i < header.Columns().Count(); ++i) {
        if (header.Columns().GetItem(i)->Text() == caption) {
            header.SetSortColumn(i);
            if (direction)
                header.SetSortDirection(*direction);
            ResortPane(pane);
            return;
        }
    }
    // No column of that caption here: the direction still holds for the column the pane has.
    if (direction && *direction != header.SortDirection()) {
        header.SetSortDirection(*direction);
        ResortPane(pane);
    }
}

void TMain::ResortPane(TCustomVirtualExplorerTree* pane) {
    pane->SortTree(pane->Header().SortColumn(), pane->Header().SortDirection(), false);
    if (pane->ViewStyle() != vsxReport) {
        pane->SyncSelectedItems(true);
        pane->SyncInvalidate();
    }
}
