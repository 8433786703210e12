#pragma once
// The hand-over to the updater script: a running program cannot replace its own executable,
// so it writes a batch script that waits for it to end, copies the new files over the
// installation and starts the new version, launches that script hidden through the script
// host, and then ends itself.
//
// The texts are pure functions so every byte can be checked; the hand-over writes them and
// starts the script host through the process runner; ending the process goes through a seam
// that tests replace.
#include <QByteArray>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class CreatedEntries;

namespace update_script {

// The batch script, lines joined by CRLF with none after the last. `zip` selects extracting
// the package (ZIP, tar, del) over copying a staging folder (STAGE, xcopy, rd). Paths are
// given in the platform's form; "%" in them is doubled for the interpreter. Throws
// UpdateException when a path holds a character the script cannot carry (see
// safe_paths::batchQuoted).
QString buildUpdaterBat(const QString& installFolder, const QString& executable, bool zip,
                        const QString& source);

// The two-line script-host file that runs `batFile` hidden without waiting for it, each line
// ending in CRLF. Throws UpdateException for a path with a double quote, a control character
// or "%" (the script host would expand it as an environment variable).
QString buildUpdaterVbs(const QString& batFile);

// Which program reads a script file, which decides the bytes it must be written in.
enum class ScriptReader { commandInterpreter, scriptHost };

// The bytes of a script file: UTF-8 without byte-order mark, which for the usual all-ASCII
// paths is also what both readers expect. On Windows a non-ASCII text goes to the command
// interpreter in the console's code page and to the script host as UTF-16 with its mark;
// a character the code page lacks throws UpdateException rather than leave a broken path.
QByteArray encodeScript(const QString& text, ScriptReader reader);

// Writes "updater.bat" and "updater.vbs" into the updates folder (replacing earlier ones),
// adding each file it wrote to `created`, runs the script host on the .vbs and waits for it,
// then ends the wall processes this process started so the script can replace their files
// too. Failures throw; after a normal return the caller ends the process.
QCoro::Task<> handOver(bool zip, QString source, CreatedEntries& created);

// Ends the process with `code` at once: after a hand-over nothing else may run, and the
// script waits for the executable to be released. Tests replace it to record the call.
extern std::function<void(int)> exitApplication;

}  // namespace update_script
