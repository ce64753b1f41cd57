// The program's built-in pictures.
#pragma once

#include <QIcon>
#include <QPixmap>

// The program icon: one 20 x 20 picture at 24 bits per pixel, ICO format.
QPixmap ProgramIconPicture();
QIcon ProgramIcon();
