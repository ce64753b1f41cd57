// The about box, which is also the reader's only settings window: the hue
// of the colour theme and the search engine, both stored in config.ini.
#pragma once

#include <QDialog>

#include "host/types.h"

class FlatButton;
class FrameBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

class AboutWindow : public QDialog {
  Q_OBJECT
 public:
  explicit AboutWindow(QWidget* parent = nullptr);

  // Event handlers.
  void AboutWindow_Created();
  void AboutWindow_EngineCombo_ItemSelected();
  void AboutWindow_ColourSlider_Changed();
  void AboutWindow_SizeChanged(int w, int h);
  // Gets the key code and the modifier state (1 Ctrl, 2 Shift, 4 Alt) and
  // answers whether the key goes through.
  bool AboutWindow_NotesBox_KeyPressed(int key, int modifiers);
  void AboutWindow_CloseButton_Clicked();

  void SetAboutWindowTitle(const Text& text);
  void FillEngineCombo();
  void ApplyThemeToAboutWindow();

  // Every way of closing (Escape, the window manager's close) goes the
  // close button's way, so the main window's page is brought into line.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildForm();

  QLabel* iconBox_;
  FrameBox* mainFrame_;
  QLabel* contentLabel_;
  FrameBox* settingsFrame_;
  QLabel* settingsLabel_;
  QSlider* colourSlider_;
  QComboBox* engineCombo_;
  QLabel* authorLabel_;
  QLineEdit* notesBox_;
  FrameBox* titleLine_;
  QLabel* titleLabel_;
  FlatButton* closeButton_;
};
