// The program's built-in pictures.
#pragma once

#include <QIcon>
#include <QPixmap>

// The program icon: one 20 x 20 picture at 24 bits per pixel, ICO format.
QPixmap ProgramIconPicture();
QIcon ProgramIcon();
// The page switch button's picture for page `kind` (1 search, 2 favourites,
// 3 reading history): one 22 x 23 picture at 24 bits per pixel, ICO format.
// A null picture for any other kind.
QPixmap SwitchButtonPicture(int kind);
