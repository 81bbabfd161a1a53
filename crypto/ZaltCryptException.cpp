#include "ZaltCryptException.h"

ZaltCryptException::ZaltCryptException(const QString &message) : message(message) { }
