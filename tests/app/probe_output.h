// What instance_probe prints, read back by the suites that start it: its
// role ("owner", "handed" or "alone") on the first line; then, as owner, per
// request from a later start, "arrived", a "folder\t<path>" line per folder,
// and "end". Header-only; UI thread.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The probe's lines so far (Windows' line ends too).
inline QStringList probe_lines(QProcess* probe) {
  return QString::fromUtf8(probe->peek(1 << 20)).remove(u'\r').split(u'\n', Qt::SkipEmptyParts);
}

// The folders the owner has received so far, sorted, and whether `requests`
// requests have ended.
inline bool folders_received(QProcess* owner, qsizetype requests, QStringList& folders) {
  folders.clear();
  const QStringList lines = probe_lines(owner);
  for (const QString& line : lines)
    if (line.startsWith(QStringLiteral("folder\t"))) folders << line.mid(7);
  folders.sort();
  return lines.count(QStringLiteral("end")) == requests;
}
