/*
 * Checks the helpers of kit/window_utils.h with tables of inputs and with live Qt dialogs and
 * widgets. The dialog tests share one order of steps: WhenDialogOpens queues an action, then the
 * blocking call under test opens its dialog, whose event loop runs that action. Values that the
 * action stores by reference are read after the call has returned. SaveDialogTest also moves the
 * current directory of the whole process, and RowColourTest judges colours by the pixels a list
 * paints.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <functional>

#include "kit/window_utils.h"
#include "platform/codepage.h"

namespace {

namespace fs = std::filesystem;

// Runs `act` on the modal dialog that the call under test opens.
template <typename Dialog>
void WhenDialogOpens(std::function<void(Dialog*)> act) {
  // Must be queued before the call under test, which blocks until its dialog closes; the zero
  // timer then fires inside the dialog's own event loop. `act` is captured by copy because the
  // parameter is gone by that time.
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(dialog);
  });
}

TEST(PadWithZeros, Widths) {
  // The width is a minimum and never cuts: "7" at 3 gains two zeros, "1234" at 3 stays whole, and
  // a zero or negative width adds nothing.
  const struct {
    Text text;
    int width;
    Text expected;
  } cases[] = {{"7", 3, "007"}, {"1234", 3, "1234"}, {"", 2, "00"}, {"12", 2, "12"}, {"5", 0, "5"}, {"5", -4, "5"}};
  for (const auto& c : cases) EXPECT_EQ(PadWithZeros(c.text, c.width), c.expected) << c.text << " " << c.width;
}

TEST(FileNames, TitleExtensionAndDirectory) {
  // In each row the directory keeps its closing slash, so directory plus full name gives the path
  // back, and title plus extension gives the full name. Only the last dot of the name counts:
  // "archive.tar.gz" has the extension ".gz", while the dot in the folder "/a.b/" gives README
  // none.
  const struct {
    Text path;
    Text title, titleWithExtension, extension, directory;
  } cases[] = {
      {"/home/reader/books/novel.txt", "novel", "novel.txt", ".txt", "/home/reader/books/"},
      {"novel.txt", "novel", "novel.txt", ".txt", ""},
      {"/home/reader/books/", "", "", "", "/home/reader/books/"},
      {"/plugins/Fernquill.dll", "Fernquill", "Fernquill.dll", ".dll", "/plugins/"},
      {"/a.b/README", "README", "README", "", "/a.b/"},
      {"/a/archive.tar.gz", "archive.tar", "archive.tar.gz", ".gz", "/a/"},
      {"/", "", "", "", "/"},
      // A space behind the dot: no extension, the name stays whole.
      {"/books/Mr. Smith", "Mr. Smith", "Mr. Smith", "", "/books/"},
      {"Mr. Smith.txt", "Mr. Smith", "Mr. Smith.txt", ".txt", ""},
      {"Vol.2 Part 1", "Vol.2 Part 1", "Vol.2 Part 1", "", ""},
      {"end. ", "end. ", "end. ", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileTitleOf(c.path), c.title);
    EXPECT_EQ(FileTitleOf(c.path, true), c.titleWithExtension);
    EXPECT_EQ(FileExtensionOf(c.path), c.extension);
    EXPECT_EQ(DirectoryOf(c.path), c.directory);
  }
}

TEST(SaveDialog, FilterList) {
  using namespace std::string_literals;
  // Each "|" turns into a zero byte and two zero bytes end the list, so an empty filter is just
  // those two. The expected lists need the `s` suffix: a plain literal would end at its first
  // zero.
  const struct {
    Text filter;
    Bytes list;
  } cases[] = {
      {"Text|*.txt", "Text\0*.txt\0\0"s},
      {"A|*.a|B|*.b;*.c", "A\0*.a\0B\0*.b;*.c\0\0"s},
      {"", "\0\0"s},
      {platform::Utf8ToGbk("TXT文档(*.txt)|*.txt"), platform::Utf8ToGbk("TXT文档(*.txt)") + "\0*.txt\0\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(SaveDialogFilterList(c.filter), c.list) << c.filter;
}

// Gives each test a "start" folder as the current directory and an "other" folder to browse to,
// which already holds existing.txt.
class SaveDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per process: two builds' tests may run at the same time.
    root_ = fs::path(testing::TempDir()) / ("kit_save_dialog." + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "start");
    fs::create_directories(root_ / "other");
    std::ofstream(root_ / "other" / "existing.txt") << "x";
    // Remembered before the move, so that TearDown can return there.
    saved_ = fs::current_path();
    fs::current_path(root_ / "start");
  }
  void TearDown() override {
    // Leave the tree first, or the process would be left standing in a deleted folder.
    fs::current_path(saved_);
    fs::remove_all(root_);
  }
  fs::path root_, saved_;
};

TEST_F(SaveDialogTest, ResultAndCurrentDirectory) {
  // With keepCurrentDirectory true the process stays in the folder the user browsed to, even after
  // a cancel; with false it is back in "start". The typed "book" comes back as "book.txt", while a
  // name that has its extension gets no second one.
  const struct {
    const char* name;
    const char* typed;  // nullptr: cancel
    bool keepCurrentDirectory;
    const char* expectedFile;  // in "other", "" for none
    const char* expectedCwd;
  } cases[] = {
      {"chosen", "book", false, "book.txt", "start"},
      {"existing file, no question", "existing.txt", false, "existing.txt", "start"},
      {"cancelled", nullptr, false, "", "start"},
      {"chosen, folder kept", "book", true, "book.txt", "other"},
      {"cancelled, folder kept", nullptr, true, "", "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows that keep the folder end in "other", so each row has to set its own starting point.
    fs::current_path(root_ / "start");
    const QString other = QString::fromStdString((root_ / "other").string());
    WhenDialogOpens<QFileDialog>([&](QFileDialog* dialog) {
      dialog->setDirectory(other);  // the user browses
      if (c.typed == nullptr) {
        dialog->reject();
        return;
      }
      dialog->selectFile(QString::fromUtf8(c.typed));
      // QFileDialog declares accept() protected, so it is called through the base class; being
      // virtual, it still runs the file dialog's version.
      static_cast<QDialog*>(dialog)->accept();
      // A question about replacing the file would be modal now.
      QTimer::singleShot(0, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          ADD_FAILURE() << "the dialog asked something";
          box->close();
        }
      });
    });
    const Text result = ShowSaveFileDialog(nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                                           c.keepCurrentDirectory);
    // An empty name must stay an empty result: joined to the folder it would give the path of
    // "other" with a slash behind it.
    const Text expected = *c.expectedFile ? (root_ / "other" / c.expectedFile).string() : "";
    EXPECT_EQ(result, expected);
    EXPECT_EQ(fs::current_path(), root_ / c.expectedCwd);
  }
}

TEST_F(SaveDialogTest, DefaultsAndGivenValues) {
  QString title, directory, selectedFilter;
  QStringList filters;
  WhenDialogOpens<QFileDialog>([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    directory = dialog->directory().absolutePath();
    filters = dialog->nameFilters();
    selectedFilter = dialog->selectedNameFilter();
    dialog->reject();
  });
  // Without further arguments the dialog starts in the current directory, which SetUp made
  // "start".
  EXPECT_EQ(ShowSaveFileDialog(nullptr), "");
  EXPECT_EQ(title, QString::fromUtf8("保存文件"));
  EXPECT_EQ(directory.toStdString(), (root_ / "start").string());
  ASSERT_EQ(filters.size(), 2);
  EXPECT_TRUE(filters[0].startsWith(QString::fromUtf8("TXT文档(*.txt)")));
  EXPECT_EQ(selectedFilter, QString::fromUtf8("TXT文档(*.txt)"));  // the description as given

  // Given values; the second filter has no extension to add.
  WhenDialogOpens<QFileDialog>([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    directory = dialog->directory().absolutePath();
    selectedFilter = dialog->selectedNameFilter();
    static_cast<QDialog*>(dialog)->accept();  // takes the default name
  });
  // The title goes in as GBK and must show as the right Unicode text. The filter index counts from
  // one, so 2 selects "All", whose pattern *.* leaves "chapter one" without an extension.
  const Text result = ShowSaveFileDialog(nullptr, (root_ / "other").string(), platform::Utf8ToGbk("导出"),
                                         "chapter one", "Text|*.txt|All|*.*", 2);
  EXPECT_EQ(title, QString::fromUtf8("导出"));
  EXPECT_EQ(directory.toStdString(), (root_ / "other").string());
  EXPECT_TRUE(selectedFilter.startsWith("All"));
  EXPECT_EQ(result, (root_ / "other" / "chapter one").string());
}

TEST(ColourDialog, ChosenOrCancelled) {
  QColor opening;
  QColor custom;
  // Custom colours are static, shared by all colour dialogs; a value that is not white makes the
  // reset visible.
  QColorDialog::setCustomColor(0, QColor(1, 1, 1));
  WhenDialogOpens<QColorDialog>([&](QColorDialog* dialog) {
    opening = dialog->currentColor();
    custom = QColorDialog::customColor(0);
    dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
    static_cast<QDialog*>(dialog)->accept();
  });
  // Red sits in the lowest byte: 0x12, 0x34, 0x56 give 0x563412. A cancel gives -1, which three
  // colour bytes can't form.
  EXPECT_EQ(ChooseColourDialog(nullptr), 0x563412);
  EXPECT_EQ(opening, QColor(Qt::black));
  EXPECT_EQ(custom, QColor(Qt::white));  // each call starts afresh

  WhenDialogOpens<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(ChooseColourDialog(nullptr), -1);
}

TEST(WindowRegion, RoundedCornersAndClientSize) {
  QWidget button;
  button.resize(100, 40);
  int w = -1, h = -1;
  EXPECT_TRUE(GetClientSize(&button, w, h));
  EXPECT_EQ(std::pair(w, h), std::pair(100, 40));
  // A null widget must also overwrite both outputs, which still hold 100 and 40 here.
  EXPECT_FALSE(GetClientSize(nullptr, w, h));
  EXPECT_EQ(std::pair(w, h), std::pair(0, 0));
  SetRoundWindowRegion(nullptr, 10, 10);  // no window: nothing happens

  // The 20 is the full width of the corner's ellipse, so its radius is 10. Point (2,2) lies about
  // 11.3 from the centre (10,10), outside; (5,5) lies about 7.1 away, inside. A radius of 20
  // around (20,20) would leave (5,5) out, at 21.2.
  SetRoundWindowRegion(&button, 20, 20);
  const QRegion mask = button.mask();
  const struct {
    QPoint point;
    bool inside;
  } points[] = {
      {{0, 0}, false},  {{99, 0}, false}, {{0, 39}, false}, {{99, 39}, false}, {{2, 2}, false},
      {{50, 0}, true},  {{0, 20}, true},  {{99, 20}, true}, {{50, 39}, true},  {{5, 5}, true},
      {{100, 20}, false},
  };
  for (const auto& p : points) EXPECT_EQ(mask.contains(p.point), p.inside) << p.point.x() << "," << p.point.y();

  SetRoundWindowRegion(&button, 0, 0);  // square corners
  EXPECT_TRUE(button.mask().contains(QPoint(0, 0)));
  EXPECT_EQ(button.mask().boundingRect(), QRect(0, 0, 100, 40));
}

// Puts two lists under one parent, which the shared colour entry depends on. The layout hands both
// lists to parent_, which deletes them; the row texts are empty so that a sampled pixel is
// background.
class RowColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_.resize(200, 200);
    auto* layout = new QVBoxLayout(&parent_);
    list_ = new QTreeWidget;
    second_ = new QTreeWidget;
    layout->addWidget(list_);
    layout->addWidget(second_);
    for (QTreeWidget* l : {list_, second_}) {
      l->setColumnCount(1);
      l->setHeaderHidden(true);
      l->setSelectionMode(QAbstractItemView::MultiSelection);
      for (int i = 0; i < 4; ++i) l->addTopLevelItem(new QTreeWidgetItem(QStringList{QString()}));
    }
    parent_.show();
  }
  // The background colour a user sees at the right end of a row.
  QColor RowColour(QTreeWidget* list, int row) {
    const QRect r = list->visualItemRect(list->topLevelItem(row));
    return list->viewport()->grab().toImage().pixelColor(r.right() - 2, r.center().y());
  }
  QWidget parent_;
  QTreeWidget* list_ = nullptr;
  QTreeWidget* second_ = nullptr;
};

TEST_F(RowColourTest, OddEvenSelectedAndUnchanged) {
  const ColourRef green = MakeColourRef(0, 160, 0), blue = MakeColourRef(0, 0, 160);
  // The table is global, so the test compares with its size beforehand instead of expecting a
  // fixed count.
  const size_t before = ListColourTable.size();
  // Counting rows from zero, blue goes to the odd rows and green to the even ones. Row 2 would be
  // green, but its selection colour wins.
  SetListRowColours(list_, std::nullopt, blue, std::nullopt, green);
  ASSERT_EQ(ListColourTable.size(), before + 1);
  list_->topLevelItem(2)->setSelected(true);
  // Taken from the list that has no colours set, as the reference for a plain row.
  const QColor own = RowColour(second_, 1);

  const struct {
    int row;
    QColor expected;
  } rows[] = {{0, QColor(0, 160, 0)}, {1, QColor(0, 0, 160)}, {2, QColor(0x3C, 0x8A, 0xFF)}, {3, QColor(0, 0, 160)}};
  for (const auto& r : rows) EXPECT_EQ(RowColour(list_, r.row), r.expected) << r.row;

  // A second list under the same parent only recolours the first; -1 leaves
  // the list's own background.
  SetListRowColours(second_, std::nullopt, -1, std::nullopt, MakeColourRef(160, 0, 0));
  EXPECT_EQ(ListColourTable.size(), before + 1);
  EXPECT_EQ(RowColour(list_, 0), QColor(160, 0, 0));
  EXPECT_EQ(RowColour(list_, 1), own);
  // Both rows still look alike, so the call made through second_ left its own rows uncoloured.
  EXPECT_EQ(RowColour(second_, 0), RowColour(second_, 1));
}

}  // namespace
