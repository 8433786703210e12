/*
 * Takes both colours from the theme's amber at each call; a format built earlier keeps what it was
 * given.
 */
#include "widgets/mark_style.h"

#include "theme/app_theme.h"

namespace mark_style {

QColor foreground() {
    return AppTheme::amber();
}

QColor background() {
    return AppTheme::alpha(AppTheme::amber(), 0.16);
}

QTextCharFormat format() {
    QTextCharFormat escape;
    escape.setForeground(foreground());
    escape.setBackground(background());
    return escape;
}

}  // namespace mark_style
