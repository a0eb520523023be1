#pragma once

#include <cstdio>
#include <initializer_list>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Tests run as root (a CI container) would read and write any file whatever its mode, so every check
// of a folder or file the user may not touch would have nothing to see. The test processes give up the
// two powers that bypass file modes, for themselves and for every program they start, before any thread
// exists; root then meets file modes as any user does (and still owns what it creates).
inline void meetFileModesAsAnyUser() {
    if (::geteuid() != 0)
        return;
    for (const int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        ::prctl(PR_CAPBSET_DROP, power, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        std::perror("capget");
        return;
    }
    const unsigned mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    data[0].effective &= mask;
    data[0].permitted &= mask;
    data[0].inheritable &= mask;
    if (::syscall(SYS_capset, &header, data) != 0)
        std::perror("capset");
}
