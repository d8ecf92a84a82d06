#pragma once

#include "transport.h"

#include <functional>

namespace wendox {

// The save-dialog filter for a file name: by its extension (the text after
// the last "."), compared in lower case; nothing for other extensions.
std::optional<Transport::FileFilter> fileFilterFor(const QString &fileName);

// Offers the save dialog for fileName and writes the bytes to the chosen path,
// replacing a file there only once all of them are written. Gives the path, or
// an empty text when the user cancelled (not an error).
QCoro::Task<Result<QString>> saveFile(Transport &transport, QByteArray bytes, QString fileName);
// saveFile of a PDF document the client drew.
QCoro::Task<Result<QString>> savePdfDocument(Transport &transport, QByteArray pdf, QString fileName);

// Bytes received so far and the expected total (-1 when the service did not say).
using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// GETs url through serviceFetch; a failed status gives "Download failed:
// {status}". Otherwise offers the save dialog and streams the body chunk by
// chunk into a file that takes the place of the chosen one only when the whole
// body has arrived, so a large download is never held in memory and a failed,
// cut short or cancelled transfer leaves a file already there as it was. Gives
// the path, or an empty text when the user cancelled the dialog.
QCoro::Task<Result<QString>> downloadFile(Transport &transport, QString url, QString fileName,
                                          DownloadProgress progress = {}, QPointer<AbortSignal> signal = {});

} // namespace wendox
