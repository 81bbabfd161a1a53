#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QSettings;

// Set by start-up only for the windowless synchronisation runs ("all", "id");
// a window run keeps it false whatever its arguments. The multi-factor prompt
// is only shown while it is false.
extern bool startedWithArguments;

namespace Globals {

// Program constants. They are dynamically initialised, so don't read them from
// another file's static initialisers.
extern const QString version;
extern const QString settingsFileName;

// Settings groups
extern const QString loginGroup;
extern const QString updateGroup;

// Keys of group "logindialog"
extern const QString keyServer;
extern const QString keyLogin;
extern const QString keyPassword;
extern const QString keyProxyServer;
extern const QString keyProxyPort;
extern const QString keyProxyUsername;
extern const QString keyProxyPassword;
extern const QString keyClientId;
extern const QString keyScope;
extern const QString keyTokenUrl;
extern const QString keyToken;
extern const QString keyRefreshToken;
extern const QString keyTokenExpire;
extern const QString keyRefreshExpire;
extern const QString keyLocalPath;
extern const QString keyKerrelPath;
extern const QString keyLocalViewHeader;
extern const QString keyRemoteViewHeader;
extern const QString keyUploadDialogHeader;
extern const QString keyDownloadDialogHeader;
extern const QString keyObfuscationKey;
extern const QString keyCaFile;
extern const QString keyStallSeconds;
extern const QString keyAnswerWaitSeconds;

// Keys of group "update"
extern const QString keyUpdateVersion;
extern const QString keyUpdateLastCheck;
extern const QString keyVersionUrl;

// Sign-in defaults and web pages
extern const QString defaultClientId;
extern const QString defaultScope;
extern const QString defaultServer;
extern const QString helpPageUrl;
extern const QString downloadPageUrl;
extern const QString defaultVersionUrl;

// Command-line options
extern const QString configPathOption;
extern const QString tempDocsPathOption;

// Decryption-key prompts; the second takes the file name as %1.
extern const QString decryptionKeyPromptAll;
extern const QString decryptionKeyPromptFile;

// Built-in obfuscation key, used when the settings don't name another one.
extern const quint64 defaultObfuscationKey;

// Folders. The defaults are taken before main(), so Qt appends no
// organisation or application name to the standard locations.
QString configFolder();
QString defaultConfigFolder();
void setConfigFolder(const QString &path);
QString documentsFolder();
QString tempDocsFolder();
QString defaultTempDocsFolder();
void setTempDocsFolder(const QString &path);
QString encryptedFolder();
QString genericDataFolder();
QString metadataLogPath();
QString stdoutLogPath();
QString stderrLogPath();

// configFolder() + "/TobrinTransfer.conf"
QString settingsFilePath();

// Creates the configuration folder (and missing parents) readable by the user
// only. Returns false when it can't be made.
bool makeConfigFolder();

// The settings file in INI format, its folder created private when missing.
// An existing file is made private before anything is written to it, so a
// secret never lands in a readable file.
std::unique_ptr<QSettings> openSettings();

// Writes pending changes and keeps the settings file readable by the user
// only (a new file is created private before the write); it holds secrets.
// Call after writing.
void makeSettingsPrivate(QSettings &settings);

// Creates the file readable and writable by the user only when it is
// missing, and narrows it to that when it exists. false when it can't.
bool makePrivateFile(const QString &path);

// The key for CredentialObfuscator: "logindialog/obfuscationKey" of the given
// settings file when set to a valid number, else the built-in key.
quint64 obfuscationKey(const QString &settingsFile = settingsFilePath());

// "update/versionUrl" of the settings, else the built-in address.
QString versionFileUrl();

} // namespace Globals
