# SPDX-License-Identifier: BSD-2-Clause
# IA-32: host and image both use cdecl. The image must keep EBX, EBP, ESI, EDI and ESP (the
# caller pops the arguments) and return with DF clear. The frame offsets match ThunkFrame.
        .set TARGET, 0
        .set STACKTOP, 4
        .set ARGS, 8
        .set RESULT, 32
        .set HOSTSTACK, 36
        .set EXPECTED, 40
        .set FOUND, 104
        .set STACKEXPECTED, 168
        .set STACKFOUND, 172
        .set FLAGS, 176
        .set AC, 0x40000
        .set DF, 0x400

        .section .tbss,"awT",@nobits
        .p2align 2
fw_thunk_frame:
        .zero 4
        .globl fw_service_caller
        .type fw_service_caller, @object
        .size fw_service_caller, 4
fw_service_caller:
        .zero 4

        .text
        .globl fw_thunk_call
        .type fw_thunk_call, @function
fw_thunk_call:
        push %ebp
        push %ebx
        push %esi
        push %edi
        mov 20(%esp), %eax
        mov %eax, %gs:fw_thunk_frame@ntpoff
        mov %esp, HOSTSTACK(%eax)
        # Six arguments on the image's stack, 16-byte aligned at the call.
        mov STACKTOP(%eax), %esp
        sub $8, %esp
        push ARGS+20(%eax)
        push ARGS+16(%eax)
        push ARGS+12(%eax)
        push ARGS+8(%eax)
        push ARGS+4(%eax)
        push ARGS+0(%eax)
        mov %esp, STACKEXPECTED(%eax)
        mov EXPECTED+0(%eax), %ebx
        mov EXPECTED+4(%eax), %ebp
        mov EXPECTED+8(%eax), %esi
        mov EXPECTED+12(%eax), %edi
        mov TARGET(%eax), %eax
        call *%eax
        mov %gs:fw_thunk_frame@ntpoff, %ecx
        mov %eax, RESULT(%ecx)
        mov %ebx, FOUND+0(%ecx)
        mov %ebp, FOUND+4(%ecx)
        mov %esi, FOUND+8(%ecx)
        mov %edi, FOUND+12(%ecx)
        mov %esp, STACKFOUND(%ecx)
        mov HOSTSTACK(%ecx), %esp
        pushf
        pop %eax
        mov %eax, FLAGS(%ecx)
        # fw_thunk_recover's work only where the callee left DF or AC set: writing the
        # flags is slow, and a well-behaved callee leaves nothing to undo.
        test $(AC | DF), %eax
        jz 1f
        push %ecx
        call fw_thunk_recover
        add $4, %esp
1:
        pop %edi
        pop %esi
        pop %ebx
        pop %ebp
        ret
        .size fw_thunk_call, .-fw_thunk_call

        .globl fw_thunk_recover
        .type fw_thunk_recover, @function
fw_thunk_recover:
        cld
        pushf
        andl $~AC, (%esp)
        popf
        ret
        .size fw_thunk_recover, .-fw_thunk_recover

# An entry the image calls with cdecl: the stack realigned to 16 bytes with the four
# arguments copied, DF and AC clear, the caller's address kept for reports.
.macro SERVICE name
        .globl fw_entry_\name
        .type fw_entry_\name, @function
fw_entry_\name:
        push %ebp
        mov %esp, %ebp
        mov 4(%ebp), %eax
        mov %eax, %gs:fw_service_caller@ntpoff
        and $-16, %esp
        sub $16, %esp
        cld
        pushf
        andl $~AC, (%esp)
        popf
        mov 8(%ebp), %eax
        mov %eax, 0(%esp)
        mov 12(%ebp), %eax
        mov %eax, 4(%esp)
        mov 16(%ebp), %eax
        mov %eax, 8(%esp)
        mov 20(%ebp), %eax
        mov %eax, 12(%esp)
        call fw_service_\name
        mov %ebp, %esp
        pop %ebp
        ret
        .size fw_entry_\name, .-fw_entry_\name
.endm

        SERVICE AllocatePool
        SERVICE FreePool
        SERVICE InstallProtocolInterface
        SERVICE UninstallProtocolInterface
        SERVICE SetMem

fw_unsupported_entry:
        push %ebp
        mov %esp, %ebp
        mov 4(%ebp), %eax
        mov %eax, %gs:fw_service_caller@ntpoff
        and $-16, %esp
        sub $16, %esp
        cld
        pushf
        andl $~AC, (%esp)
        popf
        mov %ecx, 0(%esp)
        call fw_unsupported_service
        mov %ebp, %esp
        pop %ebp
        ret

        .p2align 4
        .globl fw_unsupported_stubs
fw_unsupported_stubs:
        .set slot, 0
        .rept 44
        .p2align 4
        mov $slot, %ecx
        jmp fw_unsupported_entry
        .set slot, slot + 1
        .endr

        .section .note.GNU-stack,"",@progbits
