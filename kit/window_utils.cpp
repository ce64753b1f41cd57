#include "kit/window_utils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QRegion>
#include <QStyledItemDelegate>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/codepage.h"

std::vector<ListColourRecord> ListColourTable;

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

QString FromGbk(const Text& text) { return QString::fromStdU16String(platform::GbkToUtf16(text)); }

// Where the last part of the path starts: behind the last separator that is
// not the path's final byte, so "a/b/" gives "b/" (a folder) and "a/b" gives "b".
size_t FileNameStart(const Text& path) {
  if (path.empty()) return 0;
  size_t end = path.size() - 1;  // a trailing separator belongs to the name
  size_t pos = path.rfind(kSeparator, end == 0 ? 0 : end - 1);
  if (end == 0 || pos == Text::npos) return 0;
  return pos + 1;
}

QColor ToQColor(ColourRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// The first pattern of a filter entry as a default suffix: "*.txt" gives
// "txt"; "*.*", "*" or anything with wildcards behind the dot give none.
QString SuffixOfPattern(const QString& patterns) {
  QString first = patterns.section(QLatin1Char(';'), 0, 0).trimmed();
  int dot = first.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  QString suffix = first.mid(dot + 1);
  if (suffix.isEmpty() || suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?'))) return {};
  return suffix;
}

class RowColourDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
    if (view == nullptr) return;
    const ListColourRecord* record = nullptr;
    for (const ListColourRecord& r : ListColourTable)
      if (r.list == view) {
        record = &r;
        break;
      }
    if (record == nullptr) return;
    if (record->alternateRows != 0) Apply(index.row() % 2 != 0 ? record->oddRows : record->evenRows, option);
    // The list draws no highlight of its own; a selected row shows the
    // selected-rows colours instead.
    option->state &= ~QStyle::State_Selected;
    const QItemSelectionModel* selection = view->selectionModel();
    if (selection != nullptr && selection->isSelected(index.siblingAtColumn(0)))
      Apply(record->selectedRows, option);
  }

 private:
  static void Apply(const ColourPair& pair, QStyleOptionViewItem* option) {
    if (pair.text != -1) {
      option->palette.setColor(QPalette::Text, ToQColor(pair.text));
      option->palette.setColor(QPalette::HighlightedText, ToQColor(pair.text));
    }
    if (pair.back != -1) option->backgroundBrush = QBrush(ToQColor(pair.back));
  }
};

}  // namespace

std::filesystem::path PathFromWidgetText(const QString& text) {
  return std::filesystem::path(QFile::encodeName(text).toStdString());
}

QString WidgetTextOfPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

Text PadWithZeros(const Text& text, int width) {
  long missing = static_cast<long>(width) - static_cast<long>(text.size());
  if (missing <= 0) return text;
  return Text(static_cast<size_t>(missing), '0') + text;
}

bool GetClientSize(const QWidget* window, int& width, int& height) {
  width = 0;
  height = 0;
  if (window == nullptr) return false;
  width = window->width();
  height = window->height();
  return true;
}

void SetRoundWindowRegion(QWidget* window, int ellipseWidth, int ellipseHeight) {
  int width = 0, height = 0;
  GetClientSize(window, width, height);
  if (window == nullptr) return;
  if (width <= 0 || height <= 0) {
    window->setMask(QRegion());
    return;
  }
  // Corner radii as the platform's round rectangles take them: half the
  // ellipse's size, never more than half the rectangle.
  double rx = std::clamp(ellipseWidth, 0, width) / 2.0;
  double ry = std::clamp(ellipseHeight, 0, height) / 2.0;
  QRegion region;
  int bandTop = 0;
  int bandInset = -1;
  auto insetOf = [&](int y) {
    if (rx <= 0 || ry <= 0) return 0;
    double dy = 0;
    if (y + 0.5 < ry) dy = ry - (y + 0.5);
    else if (y + 0.5 > height - ry) dy = (y + 0.5) - (height - ry);
    else return 0;
    double t = 1.0 - (dy / ry) * (dy / ry);
    return static_cast<int>(std::lround(rx - rx * std::sqrt(std::max(0.0, t))));
  };
  for (int y = 0; y <= height; ++y) {
    int inset = y < height ? insetOf(y) : -2;
    if (inset != bandInset) {
      if (bandInset >= 0 && width - 2 * bandInset > 0)
        region += QRect(bandInset, bandTop, width - 2 * bandInset, y - bandTop);
      bandTop = y;
      bandInset = inset;
    }
  }
  window->setMask(region);
}

Text FileExtensionOf(const Text& path) {
  size_t start = FileNameStart(path);
  size_t dot = path.rfind('.');
  if (dot == Text::npos || dot < start) return "";
  // A dot inside a trailing separator's name ("a.b/") is no extension, and
  // neither is one with a space behind it: "Mr. Smith" is a book name to
  // keep whole, not "Mr" with the extension ". Smith".
  constexpr char kEnds[] = {kSeparator, ' '};
  if (path.find_first_of(std::string_view(kEnds, 2), dot) != Text::npos) return "";
  return path.substr(dot);
}

Text FileTitleOf(const Text& path, bool keepExtension) {
  Text name = path.substr(FileNameStart(path));
  if (!name.empty() && name.back() == kSeparator) return "";
  if (keepExtension) return name;
  return name.substr(0, name.size() - FileExtensionOf(name).size());
}

Text DirectoryOf(const Text& path) {
  size_t pos = path.rfind(kSeparator);
  if (pos == Text::npos) return "";
  return path.substr(0, pos + 1);
}

Bytes SaveDialogFilterList(const Text& filter) {
  Bytes list;
  size_t start = 0;
  while (true) {
    size_t bar = filter.find('|', start);
    list += filter.substr(start, bar == Text::npos ? Text::npos : bar - start);
    list += '\0';
    if (bar == Text::npos) break;
    start = bar + 1;
  }
  list += '\0';
  return list;
}

namespace {

// Hands the window's native window its owner when Qt makes it, on the first
// show and again whenever Qt makes it anew (as pinning does), and raises the
// window once it is shown. Not before: a native window made early stands
// where Qt first put it, and the move to its real place, sent while the
// window manager has yet to take the window, is answered only once the
// window manager has framed it; Qt then asks the server where the window
// stands and may be told the place of a frame not yet moved. The window
// stands right, but Qt keeps the wrong place and maps its points (the drop
// shadow, a list's menu) to somewhere else.
class OwnedWhenShown : public QObject {
 public:
  OwnedWhenShown(QWidget* window, QWidget* owner) : QObject(window), owner_(owner) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Show comes after the native window is made and before it is mapped,
    // while the window manager can still take the owner from it.
    if (event->type() != QEvent::Show) return false;
    auto* window = static_cast<QWidget*>(watched);
    QWindow* own = window->windowHandle();
    QWindow* owner = owner_ ? owner_->windowHandle() : nullptr;
    if (own && owner != own) {
      // A pinned dialog of a window that is not pinned is a dialog of the
      // whole program instead (Qt names no owner then, and the window system
      // takes the program's group): a window manager raises a modal dialog
      // together with its owner, in the owner's layer, which would leave it
      // under the pinned window that stands above the owner.
      const bool pinned = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      if (owner && pinned && !owner_->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) owner = nullptr;
      own->setTransientParent(owner);
    }
    // Once mapped, to the top of its layer.
    QMetaObject::invokeMethod(window, [window] { window->raise(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  QPointer<QWidget> owner_;
};

}  // namespace

void StackAboveOpener(QWidget* window, QWidget* opener) {
  bool pinned = false;
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w != window && (type == Qt::Window || type == Qt::Dialog) && w->isVisible() &&
        w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
      pinned = true;
  }
  // The window system passes the owner on for dialogs only.
  Qt::WindowFlags flags = (window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog;
  flags.setFlag(Qt::WindowStaysOnTopHint, pinned);
  window->setWindowFlags(flags);
  QWidget* owner = opener ? opener->window() : nullptr;
  new OwnedWhenShown(window, owner != window ? owner : nullptr);
}

QMessageBox::StandardButton AskWithBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                       const QString& text, QMessageBox::StandardButtons buttons,
                                       const char* objectName, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, caption, text, buttons, owner ? owner->window() : nullptr);
  box.setObjectName(QString::fromLatin1(objectName));
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  StackAboveOpener(&box, owner);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

std::filesystem::path ShowSaveFileDialog(QWidget* owner, std::optional<std::filesystem::path> initialDirectory,
                                         std::optional<Text> title,
                                         std::optional<std::filesystem::path> defaultFileName,
                                         std::optional<Text> filter, int filterIndex, bool keepCurrentDirectory) {
  std::error_code ec;
  const std::filesystem::path remembered = std::filesystem::current_path(ec);

  const Text titleText = title ? *title : platform::Utf8ToGbk("保存文件");
  const Text filterText = filter ? *filter : platform::Utf8ToGbk("TXT文档(*.txt)|*.txt|所有文件(*.*)|*.*");
  const QString directory = WidgetTextOfPath(initialDirectory ? *initialDirectory : remembered);
  if (filterIndex == 0) filterIndex = 1;

  // Description and pattern alternate in the list; the dialog wants one
  // "description (patterns)" entry per pair and shows the description.
  QStringList entries;
  QStringList patterns;
  const Bytes list = SaveDialogFilterList(filterText);
  std::vector<Text> pieces;
  for (size_t at = 0; at < list.size() && list[at] != '\0';) {
    size_t nul = list.find('\0', at);
    pieces.push_back(list.substr(at, nul - at));
    at = nul + 1;
  }
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    QString pattern = FromGbk(pieces[i + 1]);
    entries << FromGbk(pieces[i]) + QStringLiteral(" (") + QString(pattern).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QStringLiteral(")");
    patterns << pattern;
  }

  QFileDialog dialog(owner, FromGbk(titleText), directory);
  StackAboveOpener(&dialog, owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (!entries.isEmpty()) dialog.setNameFilters(entries);
  if (filterIndex >= 1 && filterIndex <= entries.size()) {
    dialog.selectNameFilter(entries[filterIndex - 1]);
    dialog.setDefaultSuffix(SuffixOfPattern(patterns[filterIndex - 1]));
  } else if (!patterns.isEmpty()) {
    dialog.setDefaultSuffix(SuffixOfPattern(patterns[0]));
  }
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& entry) {
    qsizetype i = entries.indexOf(entry);
    dialog.setDefaultSuffix(i >= 0 ? SuffixOfPattern(patterns[i]) : QString());
  });
  if (defaultFileName && !defaultFileName->empty()) dialog.selectFile(WidgetTextOfPath(*defaultFileName));

  std::filesystem::path chosen;
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    chosen = PathFromWidgetText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));

  // The platform's dialog moves the process into the folder the user browsed
  // to; callers that keep the current directory get that folder.
  if (keepCurrentDirectory)
    std::filesystem::current_path(PathFromWidgetText(dialog.directory().absolutePath()), ec);
  else if (!remembered.empty())
    std::filesystem::current_path(remembered, ec);
  return chosen;
}

ColourRef ChooseColourDialog(QWidget* owner) {
  for (int i = 0; i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, QColor(Qt::white));
  QColorDialog dialog(owner);
  StackAboveOpener(&dialog, owner);
  dialog.setCurrentColor(QColor(Qt::black));
  if (dialog.exec() != QDialog::Accepted) return -1;
  QColor c = dialog.selectedColor();
  if (!c.isValid()) return -1;
  return MakeColourRef(c.red(), c.green(), c.blue());
}

void SetListRowColours(QAbstractItemView* list, std::optional<ColourRef> oddText, std::optional<ColourRef> oddBack,
                       std::optional<ColourRef> evenText, std::optional<ColourRef> evenBack) {
  if (list == nullptr) return;
  QWidget* parent = list->parentWidget();
  ListColourRecord* record = nullptr;
  for (ListColourRecord& r : ListColourTable)
    if (!r.parent.isNull() && r.parent == parent) {
      record = &r;
      break;
    }
  if (record == nullptr) {
    ListColourRecord fresh;
    fresh.parent = parent;
    fresh.list = list;
    fresh.previousDelegate = list->itemDelegate();
    list->setItemDelegate(new RowColourDelegate(list));
    ListColourTable.push_back(fresh);
    record = &ListColourTable.back();
  }
  record->alternateRows = 1;
  record->oddRows = {oddText.value_or(-1), oddBack.value_or(-1)};
  record->evenRows = {evenText.value_or(-1), evenBack.value_or(-1)};
  if (!record->list.isNull()) record->list->viewport()->update();
}
