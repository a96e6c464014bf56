/*
 * Maps an errno value to a fixed sentence; a code without a case of its own gets the general one
 * at the end, so the result is never empty and can be shown as it is.
 */
#include "patch/FileErrors.h"

#include <cerrno>

namespace kt
{
juce::String fileErrorSentence (int error)
{
    switch (error)
    {
        case ENOENT: return "The file does not exist.";
        case ELOOP: return "The path loops through symbolic links and leads to no file.";
        case EACCES:
        case EPERM: return "Permission to read the file is denied.";
        case ENOTDIR: return "A part of the path that should be a folder is not one.";
        case ENAMETOOLONG: return "The path is too long.";
        case EISDIR: return "Not a regular file.";
        case EIO: return "The file cannot be read: the disk reports an error.";
        default: return "The file cannot be opened.";
    }
}
} // namespace kt
