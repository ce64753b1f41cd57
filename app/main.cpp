#include <QApplication>

#include "app/program_entry.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  return RunProgram();
}
