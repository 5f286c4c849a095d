# SPDX-License-Identifier: BSD-2-Clause
# x64: the host is System V, the image follows the Microsoft x64 convention of UEFI. The
# image must keep RBX, RBP, RDI, RSI, R12-R15, XMM6-XMM15, RSP, MXCSR's and the x87 control
# word's control bits, and return with DF clear. The frame offsets match ThunkFrame.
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
        .set HOSTCONTROLREAD, 896
        .set AC, 0x40000
        .set DF, 0x400

        .section .tbss,"awT",@nobits
        .p2align 3
fw_thunk_frame:
        .zero 8
        .globl fw_service_caller
        .type fw_service_caller, @object
        .size fw_service_caller, 8
fw_service_caller:
        .zero 8

        .text
        .globl fw_thunk_call
        .type fw_thunk_call, @function
fw_thunk_call:
        push %rbp
        push %rbx
        push %r12
        push %r13
        push %r14
        push %r15
        sub $8, %rsp
        mov %rdi, %fs:fw_thunk_frame@tpoff
        mov %rsp, HOSTSTACK(%rdi)
        cmpl $0, HOSTCONTROLREAD(%rdi)
        jne 0f
        stmxcsr HOSTCONTROL(%rdi)
        fnstcw HOSTCONTROL+4(%rdi)
        movl $1, HOSTCONTROLREAD(%rdi)
0:
        # Loading a control register is slow: only when the host's differs from the value
        # the callee is to start with.
        mov HOSTCONTROL(%rdi), %eax
        cmp CONTROLEXPECTED(%rdi), %eax
        je 1f
        ldmxcsr CONTROLEXPECTED(%rdi)
1:      movzwl HOSTCONTROL+4(%rdi), %eax
        cmpw CONTROLEXPECTED+4(%rdi), %ax
        je 2f
        fldcw CONTROLEXPECTED+4(%rdi)
2:
        movdqa VECTOREXPECTED+0*16(%rdi), %xmm6
        movdqa VECTOREXPECTED+1*16(%rdi), %xmm7
        movdqa VECTOREXPECTED+2*16(%rdi), %xmm8
        movdqa VECTOREXPECTED+3*16(%rdi), %xmm9
        movdqa VECTOREXPECTED+4*16(%rdi), %xmm10
        movdqa VECTOREXPECTED+5*16(%rdi), %xmm11
        movdqa VECTOREXPECTED+6*16(%rdi), %xmm12
        movdqa VECTOREXPECTED+7*16(%rdi), %xmm13
        movdqa VECTOREXPECTED+8*16(%rdi), %xmm14
        movdqa VECTOREXPECTED+9*16(%rdi), %xmm15
        # The image's stack: four home slots for the register arguments, then the fifth and
        # sixth arguments, 16-byte aligned at the call.
        mov STACKTOP(%rdi), %rsp
        sub $48, %rsp
        mov ARGS+32(%rdi), %rax
        mov %rax, 32(%rsp)
        mov ARGS+40(%rdi), %rax
        mov %rax, 40(%rsp)
        mov %rsp, STACKEXPECTED(%rdi)
        mov ARGS+0(%rdi), %rcx
        mov ARGS+8(%rdi), %rdx
        mov ARGS+16(%rdi), %r8
        mov ARGS+24(%rdi), %r9
        mov TARGET(%rdi), %rax
        mov EXPECTED+0(%rdi), %rbx
        mov EXPECTED+8(%rdi), %rbp
        mov EXPECTED+24(%rdi), %rsi
        mov EXPECTED+32(%rdi), %r12
        mov EXPECTED+40(%rdi), %r13
        mov EXPECTED+48(%rdi), %r14
        mov EXPECTED+56(%rdi), %r15
        mov EXPECTED+16(%rdi), %rdi
        call *%rax
        mov %fs:fw_thunk_frame@tpoff, %r11
        mov %rax, RESULT(%r11)
        mov %rbx, FOUND+0(%r11)
        mov %rbp, FOUND+8(%r11)
        mov %rdi, FOUND+16(%r11)
        mov %rsi, FOUND+24(%r11)
        mov %r12, FOUND+32(%r11)
        mov %r13, FOUND+40(%r11)
        mov %r14, FOUND+48(%r11)
        mov %r15, FOUND+56(%r11)
        mov %rsp, STACKFOUND(%r11)
        movdqa %xmm6, VECTORFOUND+0*16(%r11)
        movdqa %xmm7, VECTORFOUND+1*16(%r11)
        movdqa %xmm8, VECTORFOUND+2*16(%r11)
        movdqa %xmm9, VECTORFOUND+3*16(%r11)
        movdqa %xmm10, VECTORFOUND+4*16(%r11)
        movdqa %xmm11, VECTORFOUND+5*16(%r11)
        movdqa %xmm12, VECTORFOUND+6*16(%r11)
        movdqa %xmm13, VECTORFOUND+7*16(%r11)
        movdqa %xmm14, VECTORFOUND+8*16(%r11)
        movdqa %xmm15, VECTORFOUND+9*16(%r11)
        stmxcsr CONTROLFOUND(%r11)
        fnstcw CONTROLFOUND+4(%r11)
        mov HOSTSTACK(%r11), %rsp
        pushfq
        pop %rax
        mov %rax, FLAGS(%r11)
        # fw_thunk_recover's work, each step only where the callee left something to undo:
        # the end state is the same, without the slow writes a well-behaved callee needs not.
        test $(AC | DF), %eax
        jz 1f
        cld
        pushfq
        andl $~AC, (%rsp)
        popfq
1:      fnstsw %ax
        test $0x80FF, %ax
        jz 2f
        fnclex
2:      mov CONTROLFOUND(%r11), %eax
        cmp HOSTCONTROL(%r11), %eax
        je 3f
        ldmxcsr HOSTCONTROL(%r11)
3:      movzwl CONTROLFOUND+4(%r11), %eax
        cmpw HOSTCONTROL+4(%r11), %ax
        je 4f
        fldcw HOSTCONTROL+4(%r11)
4:      add $8, %rsp
        pop %r15
        pop %r14
        pop %r13
        pop %r12
        pop %rbx
        pop %rbp
        ret
        .size fw_thunk_call, .-fw_thunk_call

        .globl fw_thunk_recover
        .type fw_thunk_recover, @function
fw_thunk_recover:
        cld
        pushfq
        andl $~AC, (%rsp)
        popfq
        fnclex
        ldmxcsr HOSTCONTROL(%rdi)
        fldcw HOSTCONTROL+4(%rdi)
        ret
        .size fw_thunk_recover, .-fw_thunk_recover

# An entry the image calls with the Microsoft convention: the stack realigned, home slots
# for the callee, DF and AC clear, the caller's address kept for reports.
.macro SERVICE name
        .globl fw_entry_\name
        .type fw_entry_\name, @function
fw_entry_\name:
        push %rbp
        mov %rsp, %rbp
        mov 8(%rbp), %rax
        mov %rax, %fs:fw_service_caller@tpoff
        and $-16, %rsp
        sub $32, %rsp
        cld
        pushfq
        andl $~AC, (%rsp)
        popfq
        call fw_service_\name
        mov %rbp, %rsp
        pop %rbp
        ret
        .size fw_entry_\name, .-fw_entry_\name
.endm

        SERVICE AllocatePool
        SERVICE FreePool
        SERVICE InstallProtocolInterface
        SERVICE UninstallProtocolInterface
        SERVICE SetMem

fw_unsupported_entry:
        push %rbp
        mov %rsp, %rbp
        mov 8(%rbp), %rax
        mov %rax, %fs:fw_service_caller@tpoff
        and $-16, %rsp
        sub $32, %rsp
        cld
        pushfq
        andl $~AC, (%rsp)
        popfq
        mov %r11, %rcx
        call fw_unsupported_service
        mov %rbp, %rsp
        pop %rbp
        ret

        .p2align 4
        .globl fw_unsupported_stubs
fw_unsupported_stubs:
        .set slot, 0
        .rept 44
        .p2align 4
        mov $slot, %r11d
        jmp fw_unsupported_entry
        .set slot, slot + 1
        .endr

        .section .note.GNU-stack,"",@progbits
