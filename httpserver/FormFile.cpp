/*
 * Every member is defaulted, so a copy points at the same file and destruction never deletes it.
 */
#include "FormFile.h"

FormFile::FormFile() = default;
FormFile::FormFile(QTemporaryFile *file, const QString &fileName) : file(file), fileName(fileName)
{ }
FormFile::FormFile(const FormFile &other) = default;
FormFile::FormFile(FormFile &&other) noexcept = default;
FormFile &FormFile::operator=(const FormFile &other) = default;
FormFile &FormFile::operator=(FormFile &&other) noexcept = default;
FormFile::~FormFile() = default;
