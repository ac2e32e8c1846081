/*
 * One Windows record, built on the first call and shared by every caller.
 */
#include "ui/windows/WindowRegistry.h"

Windows &AppWindows()
{
    static Windows windows;
    return windows;
}
