#include "app/about_window.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QWindow>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/icons.h"
#include "app/ini_settings.h"
#include "app/program.h"
#include "app/window_openers.h"
#include "host/plugin_manager.h"
#include "kit/window_shadow.h"
#include "kit/window_utils.h"

namespace {

// What the window says about the program. Lines end in CR LF, as every
// text of the program does.
constexpr char kAboutText[] =
    "Quirevale 是一个网络小说阅读器：搜索书籍，在线阅读，下载为 TXT 或 VMK 文件，"
    "并把喜欢的书放上书架。\r\n"
    "\r\n"
    "书籍来自插件：程序目录下 plugins 文件夹中的每个插件负责一个站点。"
    "下面可以选择只用其中一个搜索，或依次使用全部插件。\r\n"
    "\r\n"
    "颜色与搜索引擎保存在程序目录的 config.ini 中，改动立即生效。";

constexpr char kAllEnginesNote[] =
    "自动使用所有引擎，即当一个引擎失败或无法找到时，自动切换下一引擎搜索。";

}  // namespace

void OpenAboutWindow(QWidget* opener) {
  // Modal: the main window waits until the reader closes this one.
  if (!opener) opener = QApplication::activeWindow();
  QPointer<AboutWindow> window = new AboutWindow(opener ? opener->window() : nullptr);
  StackAboveOpener(window, opener);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->AboutWindow_Created();
  window->exec();
}

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setObjectName(QStringLiteral("AboutWindow"));
  setWindowTitle(QString::fromUtf8("书库"));
  QFont f = font();
  f.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")});
  f.setPixelSize(12);
  setFont(f);
  BuildForm();
  setGeometry(50, 50, 425, 297);
}

void AboutWindow::BuildForm() {
  // The frame fills the window and holds the about text and the settings;
  // the title bar lies above it, the icon on top of the title.
  mainFrame_ = MakeControl<FrameBox>(this, "外形框_主框", 0, 0, 566, 297);
  contentLabel_ = MakeFilledLabel(mainFrame_, "标签_内容", 8, 48, 327, 24);
  contentLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  contentLabel_->setWordWrap(true);
  contentLabel_->setContentsMargins(6, 6, 6, 0);

  settingsFrame_ = MakeControl<FrameBox>(mainFrame_, "外形框_设置", 8, 212, 408, 82);
  settingsLabel_ = MakeFilledLabel(settingsFrame_, "标签_设置", 3, 6, 70, 72,
                             "设置颜色：\r\n\r\n搜索引擎：\r\n\r\n插件说明：");
  settingsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  colourSlider_ = MakeControl<QSlider>(settingsFrame_, "多功能条_设置颜色", 71, 6, 328, 16);
  colourSlider_->setOrientation(Qt::Horizontal);
  colourSlider_->setRange(0, 255);
  colourSlider_->setValue(0);
  engineCombo_ = MakeControl<QComboBox>(settingsFrame_, "组合框1", 72, 30, 208, 22);
  authorLabel_ = MakeFilledLabel(settingsFrame_, "标签_作者名", 280, 35, 122, 15);
  authorLabel_->setAlignment(Qt::AlignCenter);
  notesBox_ = MakeControl<QLineEdit>(settingsFrame_, "编辑框_说明", 73, 57, 328, 22);
  notesBox_->setFrame(false);
  // Only for reading and copying: the key filter stops typing, and read-only
  // stops the mouse's ways of editing too (context menu, middle-click paste,
  // drops).
  notesBox_->setReadOnly(true);
  notesBox_->installEventFilter(this);

  titleLabel_ = MakeFilledLabel(this, "标签_标题", 1, 1, 463, 24);
  titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  titleLabel_->setContentsMargins(18, 0, 0, 0);  // clear of the icon
  titleLabel_->installEventFilter(this);
  titleLine_ = MakeControl<FrameBox>(this, "外形框_顶边线条", 1, 24, 572, 1);
  closeButton_ = MakeFlatButton(this, "关闭按钮", 404, 1, 22, 23, "×", "关闭");
  iconBox_ = MakeFilledLabel(this, "图片框_图标", 4, 2, 20, 20);
  iconBox_->setAlignment(Qt::AlignCenter);

  connect(colourSlider_, &QSlider::valueChanged, this, [this] { AboutWindow_ColourSlider_Changed(); });
  // Only the reader's choices: FillEngineCombo runs the handler itself.
  connect(engineCombo_, &QComboBox::activated, this,
          [this] { AboutWindow_EngineCombo_ItemSelected(); });
  connect(closeButton_, &QAbstractButton::clicked, this,
          [this] { AboutWindow_CloseButton_Clicked(); });
}

void AboutWindow::AboutWindow_Created() {
  SetAboutWindowTitle(Gbk("Quirevale 关于"));
  iconBox_->setPixmap(ProgramIconPicture());
  setWindowIcon(ProgramIcon());
  AttachWindowShadow(this, 0, 5);
  contentLabel_->setText(QString::fromUtf8(kAboutText));
  AboutInitialising = true;
  colourSlider_->setValue(ReadIniInt(ConfigPath, "Set", "color", 0));
  // The slider says nothing when its position does not change (a saved 0),
  // so the flag is cleared here too: the reader's first move must act.
  AboutInitialising = false;
  ApplyThemeToAboutWindow();
  ConnectTheme(this, [this] { ApplyThemeToAboutWindow(); });
  FillEngineCombo();
}

void AboutWindow::SetAboutWindowTitle(const Text& text) {
  titleLabel_->setText(QStringLiteral("    ") + FromGbk(text));
  setWindowTitle(FromGbk(text));
}

void AboutWindow::FillEngineCombo() {
  Plugins.ListPlugins(PluginInfos);
  engineCombo_->clear();
  engineCombo_->addItem(QString::fromUtf8("智能搜索"), 0);
  int selected = 0;
  for (size_t i = 0; i < PluginInfos.size(); ++i) {
    const PluginInfo& p = PluginInfos[i];
    const int value = static_cast<int>(i) + 1;
    engineCombo_->addItem(FromGbk(p.Name + "(V" + p.Version + ")"), value);
    // When two plug-ins share an identity, the later one wins.
    if (p.Id == ConfiguredEngineId) {
      EngineIndex = value;
      selected = value;
    }
  }
  engineCombo_->setCurrentIndex(selected);
  AboutWindow_EngineCombo_ItemSelected();
}

void AboutWindow::AboutWindow_EngineCombo_ItemSelected() {
  const int v = engineCombo_->currentData().toInt();
  if (v == 0) {
    authorLabel_->clear();
    notesBox_->setText(QString::fromUtf8(kAllEnginesNote));
    EngineIndex = 0;
    ConfiguredEngineId.clear();
    WriteIniText(ConfigPath, "Set", "engine", "");
  } else if (v >= 1 && v <= static_cast<int>(PluginInfos.size())) {
    const PluginInfo& p = PluginInfos[static_cast<size_t>(v - 1)];
    authorLabel_->setText(FromGbk(Gbk("作者:") + p.Author));
    notesBox_->setText(FromGbk(p.Description));
    EngineIndex = v;
    ConfiguredEngineId = p.Id;
    WriteIniText(ConfigPath, "Set", "engine", p.Id);
  }
  notesBox_->setCursorPosition(0);
}

void AboutWindow::AboutWindow_ColourSlider_Changed() {
  if (!AboutInitialising) {
    const int position = colourSlider_->value();
    SetThemeHue(position);
    WriteIniInt(ConfigPath, "Set", "color", position);
    ThemeChanged = true;
  }
  AboutInitialising = false;
}

void AboutWindow::AboutWindow_SizeChanged(int w, int h) {
  mainFrame_->resize(w, h);
  titleLabel_->resize(w - 2, titleLabel_->height());
  titleLine_->resize(w - 2, titleLine_->height());
  closeButton_->move(w - 23, closeButton_->y());
  contentLabel_->setGeometry(5, 25, w - 10, h - 30);
}

bool AboutWindow::AboutWindow_NotesBox_KeyPressed(int key, int modifiers) {
  return key == kKeyC && modifiers == kModCtrl;
}

void AboutWindow::AboutWindow_CloseButton_Clicked() {
  // The main window draws its result list and shelf rows itself; it hears
  // this notice and brings the page it shows into the new colours.
  if (ThemeChanged) NotifyThemeSettled();
  done(QDialog::Accepted);
}

void AboutWindow::reject() { AboutWindow_CloseButton_Clicked(); }

void AboutWindow::ApplyThemeToAboutWindow() {
  const ColourScheme& t = Theme;
  for (FrameBox* f : {mainFrame_, titleLine_, settingsFrame_}) f->SetLineColour(t.LineColour);
  for (FrameBox* f : {mainFrame_, settingsFrame_}) f->SetBackgroundColour(t.BackgroundColour);
  for (QWidget* w : std::initializer_list<QWidget*>{contentLabel_, settingsLabel_, authorLabel_,
                                                    notesBox_})
    SetBackgroundColour(w, t.BackgroundColour);
  SetBackgroundColour(titleLabel_, t.TitleBarColour);
  SetBackgroundColour(iconBox_, t.TitleBarColour);
  closeButton_->SetNormalBackground(t.TitleBarColour);
  closeButton_->SetFocusBackground(t.TitleBarColour);
  closeButton_->SetHotBackground(t.HotColour);
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == notesBox_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    return !AboutWindow_NotesBox_KeyPressed(VirtualKey(key), ModifierState(key));
  }
  if (watched == titleLabel_ && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && windowHandle()) {
      windowHandle()->startSystemMove();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void AboutWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  AboutWindow_SizeChanged(width(), height());
}
