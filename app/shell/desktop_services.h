#pragma once

// What the shell needs of the desktop: opening a web address or a mail link outside the app,
// starting a program file, ending the app, the operating system's version text and the
// temporary folder. Tests replace the process-wide set with their own.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace marlix {

struct DesktopServices {
    // Hands an http(s) or mailto address to the desktop; false when refused or not taken.
    std::function<QCoro::Task<bool>(QString address)> openUrl;
    // Starts the file as a new process without arguments; false when it did not start.
    std::function<bool(QString path)> startProgram;
    // Flushes pending saves (bounded), then ends the app with `code`.
    std::function<void(int code)> exitApplication;
    std::function<QString()> osVersionText;
    std::function<QString()> tempFolder;
};

// The platform's own forms of each member.
DesktopServices platformDesktopServices();

// The process-wide set; an empty member falls back to the platform's form.
const DesktopServices &desktopServices();
void setDesktopServices(DesktopServices services);

// Whether the address is one the desktop may be handed: http or https with a host, or mailto.
bool isOpenableAddress(const QString &address);

// Opens the address outside the app when it is openable; false otherwise. Never fails.
QCoro::Task<bool> openUrlExternally(QString address);

} // namespace marlix
