#pragma once
// The path box above a pane: shows the pane's folder as a full path and moves the pane to a path
// typed into it.
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class TVirtualExplorerListviewEx;

enum TExplorerComboboxText { ecbtNameOnly, ecbtFullPath };

class TVirtualExplorerCombobox : public QWidget {
    Q_OBJECT
public:
    TVirtualExplorerCombobox(QWidget* parent, const QString& name);
    ~TVirtualExplorerCombobox() override;

    bool Active() const;
    void SetActive(bool value);
    TVirtualExplorerListviewEx* VirtualExplorerTree() const;
    void SetVirtualExplorerTree(TVirtualExplorerListviewEx* tree);
    TExplorerComboboxText TextType = ecbtFullPath;
    // What the box shows: its own name until it is active, then the pane's folder.
    QString Path() const;
    // The parsing name of the folder shown; empty when it shows none.
    QString GetPath() const;
    int FontSize() const;
    void SetFontSize(int points);

    // Moves the pane to a typed path ("~" is the home folder, a relative path starts at the
    // pane's folder, "/x/a.zip" and "~/a.zip/docs" lead into an archive). The pane looks at the
    // path on a worker and answers true at once; then the pane moves, or the box says why not
    // and the pane stays. False, with the reason shown, when the text names no path at all.
    bool BrowseToTyped(const QString& text);
    // The reason the last typed path was refused, while it shows; empty otherwise.
    QString ErrorText() const;
    // The drop-down's entries as parsing names, each once: desktop, home, computer, volumes
    // (mounted places on other machines among them), the desktop's bookmarks, the folder's
    // ancestors, then the pane's recent folders.
    QStringList DropDownPaths() const;
    QString Text() const;
    // Takes the keyboard focus with the whole path selected, to be typed over. Escape in the box
    // gives up what was typed and gives the pane's view the focus back.
    void FocusPathText();
    // The pane's recent folders as parsing names, most recent first; unset, the drop-down
    // takes them from the pane's history.
    std::function<QStringList()> RecentFolders;
    // The folder names the last completion read (for tests: the read is done).
    bool CompletionReady() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> D;
};
