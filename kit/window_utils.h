// Small window, dialog and file-name helpers shared by the windows.
//
// Texts are GBK byte strings (see host/types.h); they turn into QString only
// where they meet a widget. Everything here except PadWithZeros touches
// widgets and belongs to the GUI thread.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <filesystem>
#include <optional>
#include <vector>

#include "host/types.h"
#include "kit/colour_ref.h"

class QAbstractItemDelegate;
class QAbstractItemView;
class QWidget;

// "0" repeated up to `width` bytes in front of `text`; a text that already
// has `width` bytes or more comes back unchanged. Pure; used on workers to
// number chapter rows.
Text PadWithZeros(const Text& text, int width);

// Width and height of the window's client area (its own size: our windows
// have no frame). False, and 0 x 0, for no window.
bool GetClientSize(const QWidget* window, int& width, int& height);

// Clips the window to a rectangle of its client size whose corners are
// quarter ellipses of the given full width and height (the rounded action
// buttons). A size of 0 x 0 (no window) gives no clipping at all.
void SetRoundWindowRegion(QWidget* window, int ellipseWidth, int ellipseHeight);

// A path as the file system spells it, from the text of a widget or a
// dialog, and back: a folder or a name that GBK cannot hold (café with its
// accent apart, 한글, an emoji) goes through unchanged, so paths never take
// the GBK road.
std::filesystem::path PathFromWidgetText(const QString& text);
QString WidgetTextOfPath(const std::filesystem::path& path);

// File-name helpers. The separator is the platform's ('/'). They look only
// at "/", "." and " ", which never occur inside a character of GBK's
// double bytes nor of the file system's UTF-8, so they cut paths as the
// file system spells them just as well.
// FileTitleOf: the last part of the path, without its extension unless
// keepExtension; "" when the path ends in a separator (it names a folder).
Text FileTitleOf(const Text& path, bool keepExtension = false);
// From the last dot of the last part of the path to the end; "" when that
// part has no dot or a space follows its last dot ("Mr. Smith").
Text FileExtensionOf(const Text& path);
// Up to and including the last separator; "" when there is none.
Text DirectoryOf(const Text& path);

// The filter text "description|pattern|description|pattern" as the list the
// save dialog takes: every piece followed by one zero byte, the last by two.
Bytes SaveDialogFilterList(const Text& filter);

// Every window, box and dialog of ours that opens over another goes through
// here before it is shown: it becomes a dialog of `opener`'s window, which
// the window manager keeps it above, and while any window of ours is pinned
// on top it is pinned as well. Otherwise it could open hidden under a pinned
// window, and a modal one would leave no window of the program that
// answers. No opener: the window stays where the window manager puts it,
// still pinned while another is.
void StackAboveOpener(QWidget* window, QWidget* opener);

// A modal message or question box over `owner`'s window (none: over no
// window), stacked as above and named `objectName`. The button chosen;
// Escape gives the box's escape button.
QMessageBox::StandardButton AskWithBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                       const QString& text, QMessageBox::StandardButtons buttons,
                                       const char* objectName,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The standard Save dialog. What is left out takes its default: title
// "保存文件", the filter "TXT文档(*.txt)|*.txt|所有文件(*.*)|*.*", no default
// name, the process's current directory. filterIndex counts from 1 (0 means
// 1). The dialog does not ask before a chosen file is replaced; a name typed
// without an extension takes the chosen pattern's extension. Afterwards the
// current directory is put back to what it was, chosen or cancelled, unless
// keepCurrentDirectory is set: then it is the folder the user ended in.
// Result: the chosen path, or "" when the dialog was cancelled.
// The folder, the default name and the result are paths as the file system
// spells them, so every folder and name it takes can be chosen; the title
// and the filter are GBK texts.
std::filesystem::path ShowSaveFileDialog(QWidget* owner,
                                         std::optional<std::filesystem::path> initialDirectory = std::nullopt,
                                         std::optional<Text> title = std::nullopt,
                                         std::optional<std::filesystem::path> defaultFileName = std::nullopt,
                                         std::optional<Text> filter = std::nullopt, int filterIndex = 0,
                                         bool keepCurrentDirectory = false);

// The standard Colour dialog, starting on black with fresh (white) custom
// colours each time. The chosen colour, or -1 when cancelled.
ColourRef ChooseColourDialog(QWidget* owner);

// Row colouring of report lists: alternate rows and selected rows in chosen
// colours. A colour of -1 leaves the list's own colour in place.
struct ColourPair {
  ColourRef text = -1;
  ColourRef back = -1;
};

// One parent window whose list is coloured. Only the first list registered
// under a parent is coloured; a later list under the same parent changes
// the colours of the first.
struct ListColourRecord {
  QPointer<QWidget> parent;
  QPointer<QAbstractItemView> list;
  // The list's delegate before ours took over its drawing.
  QPointer<QAbstractItemDelegate> previousDelegate;
  int alternateRows = 0;
  ColourPair oddRows;   // 0-based row index odd
  ColourPair evenRows;  // row index even, the first row included
  ColourPair selectedRows{0xFFFFFF, 0xFF8A3C};
};

// Every coloured parent, in the order of registration; entries stay for the
// life of the program (a destroyed parent's entry simply matches nothing).
extern std::vector<ListColourRecord> ListColourTable;

// Registers the list (once per parent) and sets its odd and even row
// colours; a colour left out is stored as -1.
void SetListRowColours(QAbstractItemView* list, std::optional<ColourRef> oddText = std::nullopt,
                       std::optional<ColourRef> oddBack = std::nullopt,
                       std::optional<ColourRef> evenText = std::nullopt,
                       std::optional<ColourRef> evenBack = std::nullopt);
