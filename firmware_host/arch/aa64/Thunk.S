# SPDX-License-Identifier: BSD-2-Clause
# AArch64: the image follows the plain AAPCS64, as the UEFI binding says, and must keep
# X19-X28, X29, the low halves of V8-V15 (D8-D15), SP and FPCR's control bits; X18 belongs
# to the platform and the image may not write it at all, not even around its calls into the
# firmware. SP must be 16-byte aligned at every call the image makes: the service entries
# check it, and that X18 still holds what the thunk loaded, before anything else. The frame
# offsets match ThunkFrame.
        .set TARGET, 0
        .set STACKTOP, 8
        .set ARGS, 16
        .set RESULT, 64
        .set HOSTSTACK, 72
        .set EXPECTED, 80
        .set FOUND, 208
        .set STACKEXPECTED, 336
        .set STACKFOUND, 344
        .set FLAGS, 352
        .set CONTROLEXPECTED, 360
        .set CONTROLFOUND, 368
        .set HOSTCONTROL, 376
        .set VECTOREXPECTED, 384
        .set VECTORFOUND, 640
        .set EXPECTEDX18, EXPECTED + 11 * 8
        # FPCR's AHP, DN, FZ and RMode: the control bits a host runs with.
        .set FPCRCONTROL, 0x07C00000

        .section .tbss,"awT",%nobits
        .p2align 3
fw_thunk_frame:
        .zero 8
        .globl fw_service_caller
        .type fw_service_caller, %object
        .size fw_service_caller, 8
fw_service_caller:
        .zero 8

.macro TLS reg, symbol
        mrs \reg, tpidr_el0
        add \reg, \reg, #:tprel_hi12:\symbol
        add \reg, \reg, #:tprel_lo12_nc:\symbol
.endm

        .text
        .globl fw_thunk_call
        .type fw_thunk_call, %function
fw_thunk_call:
        stp x29, x30, [sp, #-176]!
        mov x29, sp
        stp x19, x20, [sp, #16]
        stp x21, x22, [sp, #32]
        stp x23, x24, [sp, #48]
        stp x25, x26, [sp, #64]
        stp x27, x28, [sp, #80]
        stp d8, d9, [sp, #96]
        stp d10, d11, [sp, #112]
        stp d12, d13, [sp, #128]
        stp d14, d15, [sp, #144]
        str x18, [sp, #160]
        TLS x9, fw_thunk_frame
        str x0, [x9]
        mov x9, sp
        str x9, [x0, #HOSTSTACK]
        mrs x9, fpcr
        str w9, [x0, #HOSTCONTROL]
        ldr w9, [x0, #CONTROLEXPECTED]
        msr fpcr, x9
        ldr d8, [x0, #VECTOREXPECTED + 0 * 16]
        ldr d9, [x0, #VECTOREXPECTED + 1 * 16]
        ldr d10, [x0, #VECTOREXPECTED + 2 * 16]
        ldr d11, [x0, #VECTOREXPECTED + 3 * 16]
        ldr d12, [x0, #VECTOREXPECTED + 4 * 16]
        ldr d13, [x0, #VECTOREXPECTED + 5 * 16]
        ldr d14, [x0, #VECTOREXPECTED + 6 * 16]
        ldr d15, [x0, #VECTOREXPECTED + 7 * 16]
        # The image's stack, 16-byte aligned at the call; all six arguments in registers.
        ldr x9, [x0, #STACKTOP]
        mov sp, x9
        str x9, [x0, #STACKEXPECTED]
        ldp x19, x20, [x0, #EXPECTED + 0]
        ldp x21, x22, [x0, #EXPECTED + 16]
        ldp x23, x24, [x0, #EXPECTED + 32]
        ldp x25, x26, [x0, #EXPECTED + 48]
        ldp x27, x28, [x0, #EXPECTED + 64]
        ldp x29, x18, [x0, #EXPECTED + 80]
        ldr x16, [x0, #TARGET]
        ldp x2, x3, [x0, #ARGS + 16]
        ldp x4, x5, [x0, #ARGS + 32]
        ldp x0, x1, [x0, #ARGS + 0]
        blr x16
        TLS x9, fw_thunk_frame
        ldr x10, [x9]
        str xzr, [x9]
        mov x9, x10
        str x0, [x9, #RESULT]
        stp x19, x20, [x9, #FOUND + 0]
        stp x21, x22, [x9, #FOUND + 16]
        stp x23, x24, [x9, #FOUND + 32]
        stp x25, x26, [x9, #FOUND + 48]
        stp x27, x28, [x9, #FOUND + 64]
        stp x29, x18, [x9, #FOUND + 80]
        mov x10, sp
        str x10, [x9, #STACKFOUND]
        str d8, [x9, #VECTORFOUND + 0 * 16]
        str d9, [x9, #VECTORFOUND + 1 * 16]
        str d10, [x9, #VECTORFOUND + 2 * 16]
        str d11, [x9, #VECTORFOUND + 3 * 16]
        str d12, [x9, #VECTORFOUND + 4 * 16]
        str d13, [x9, #VECTORFOUND + 5 * 16]
        str d14, [x9, #VECTORFOUND + 6 * 16]
        str d15, [x9, #VECTORFOUND + 7 * 16]
        mrs x10, fpcr
        str w10, [x9, #CONTROLFOUND]
        mrs x10, nzcv
        str x10, [x9, #FLAGS]
        ldr x10, [x9, #HOSTSTACK]
        mov sp, x10
        mov x0, x9
        bl fw_thunk_recover
        ldr x18, [sp, #160]
        ldp d14, d15, [sp, #144]
        ldp d12, d13, [sp, #128]
        ldp d10, d11, [sp, #112]
        ldp d8, d9, [sp, #96]
        ldp x27, x28, [sp, #80]
        ldp x25, x26, [sp, #64]
        ldp x23, x24, [sp, #48]
        ldp x21, x22, [sp, #32]
        ldp x19, x20, [sp, #16]
        ldp x29, x30, [sp], #176
        ret
        .size fw_thunk_call, .-fw_thunk_call

# After a call ended, or was abandoned: the host's rounding and flush modes again, and no
# frame of a call in progress on this thread.
        .globl fw_thunk_recover
        .type fw_thunk_recover, %function
fw_thunk_recover:
        ldr w9, [x0, #HOSTCONTROL]
        and w9, w9, #FPCRCONTROL
        msr fpcr, x9
        TLS x9, fw_thunk_frame
        str xzr, [x9]
        ret
        .size fw_thunk_recover, .-fw_thunk_recover

# Checks what the image must hold at every call it makes into the firmware, with nothing
# but X16 and X17, which AAPCS64 lets a call use as scratch: SP 16-byte aligned, and X18 as
# the thunk loaded it (when the call comes from the image, inside a thunk's call). A broken
# promise abandons the image's call: fw_broken_service_call does not return.
.macro CHECK_CALLER
        TLS x16, fw_service_caller
        str x30, [x16]
        mov x16, sp
        tst x16, #15
        b.ne fw_misaligned_call
        TLS x16, fw_thunk_frame
        ldr x16, [x16]
        cbz x16, 1f
        ldr x17, [x16, #EXPECTEDX18]
        cmp x17, x18
        b.ne fw_x18_changed
1:
.endm

# An entry the image calls: the checks, then the host's function with the image's X18 kept
# across it (host code may use X18 as scratch).
.macro SERVICE name
        .globl fw_entry_\name
        .type fw_entry_\name, %function
fw_entry_\name:
        CHECK_CALLER
        stp x29, x30, [sp, #-32]!
        mov x29, sp
        str x18, [sp, #16]
        bl fw_service_\name
        ldr x18, [sp, #16]
        ldp x29, x30, [sp], #32
        ret
        .size fw_entry_\name, .-fw_entry_\name
.endm

        SERVICE AllocatePool
        SERVICE FreePool
        SERVICE InstallProtocolInterface
        SERVICE UninstallProtocolInterface
        SERVICE SetMem

fw_misaligned_call:
        mov x16, sp
        and x16, x16, #-16
        mov sp, x16
        mov x0, #0
        bl fw_broken_service_call
fw_x18_changed:
        mov x0, #1
        bl fw_broken_service_call

        .p2align 4
        .globl fw_unsupported_stubs
fw_unsupported_stubs:
        .set slot, 0
        .rept 44
        .p2align 4
        mov x17, #slot
        b fw_unsupported_entry
        .set slot, slot + 1
        .endr

# The stubs leave the slot in X17, which CHECK_CALLER uses: it moves to X15 first, a
# register AAPCS64 lets a callee change.
fw_unsupported_entry:
        mov x15, x17
        CHECK_CALLER
        stp x29, x30, [sp, #-32]!
        mov x29, sp
        str x18, [sp, #16]
        mov x0, x15
        bl fw_unsupported_service
        ldr x18, [sp, #16]
        ldp x29, x30, [sp], #32
        ret

        .section .note.GNU-stack,"",%progbits
