# Precompiled headers: Qt's (and the logger's) headers are parsed once per
# library instead of once per file. The core, the widget library, the HTTP
# server and the test helpers each precompile what their files include most;
# every test executable reuses the test helpers' (same flags and definitions).
# GCC is given -Winvalid-pch, so with OVT_WERROR a header the compiler refuses
# stops the build instead of silently costing the time again.
# Only third-party headers go in: a change to one of ours rebuilds no more than
# before.
# Off by default: with GCC 12 at -g these headers are 85 to 250 MB, and on the
# shared 8-core machine loading one cost more than parsing the headers (the
# synch run test: 35 s of CPU with the header, 26 s without it, both
# without variable tracking).
option(OVT_PCH "Precompile Qt's headers" OFF)

set(OVT_PCH_CORE
  <memory> <functional> <atomic> <algorithm>
  <QObject> <QString> <QStringList> <QByteArray> <QList> <QVector> <QHash> <QMap> <QSet>
  <QVariant> <QPointer> <QFile> <QFileInfo> <QDir> <QDateTime> <QUrl> <QMutex>
  <QMutexLocker> <QSettings> <QThread> <QCoreApplication> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QIcon>
  <easylogging++.h>)

set(OVT_PCH_GUI ${OVT_PCH_CORE}
  <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QLineEdit> <QCheckBox>
  <QComboBox> <QFrame> <QVBoxLayout> <QHBoxLayout> <QGridLayout> <QTreeView> <QHeaderView>
  <QMessageBox> <QStyledItemDelegate> <QSortFilterProxyModel> <QPainter>)

set(OVT_PCH_HTTPSERVER
  <memory> <map> <unordered_map> <vector>
  <QObject> <QString> <QByteArray> <QDateTime> <QUrl> <QHostAddress> <QTcpSocket>)

# Every test's main includes <QtTest>, which brings the whole of Qt Core.
set(OVT_PCH_TESTS ${OVT_PCH_GUI}
  <QtTest> <QSignalSpy> <QTemporaryDir> <QProcess> <QTimer> <QRegularExpression>
  <QCryptographicHash> <QTcpSocket> <QTableView> <QAbstractItemModelTester>)

# ovt_precompile(target header...)
function(ovt_precompile target)
  if(OVT_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# ovt_reuse_precompiled(target from): target's flags and definitions must be
# from's, or the compiler refuses the header.
function(ovt_reuse_precompiled target from)
  if(OVT_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
