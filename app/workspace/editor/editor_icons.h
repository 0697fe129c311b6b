#pragma once

// The editor's small line icons, drawn in one colour at any size.

#include <QColor>
#include <QIcon>

namespace marlix {

enum class EditorIcon { share, checklist, plainText, editLock, editUnlock, noteLock, noteUnlock, alarm, eye, eyeOff,
                        more, undo, redo, add, close, place, attach, download };

// With a `disabledColor`, the disabled look of the icon is drawn in it.
QIcon editorIcon(EditorIcon icon, const QColor &color, int size = 20, const QColor &disabledColor = {});

} // namespace marlix
