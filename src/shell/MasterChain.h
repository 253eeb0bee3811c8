#pragma once

/** The shell's side of MasterChainHooks (the master processor's chain of effect slots and the
    windows of the plug-ins in it) and of the preset selector's hooks for a chain slot. */
namespace MasterChain
{
/** Sets every hook of MasterChainHooks that is still unset. The chain's source calls it
        from a static initialiser, so every program that has the chain has the hooks. */
void installHooks();

/** Sets every hook of PresetsComboBox::slotHooks that is still unset. The slot's source
        calls it from a static initialiser. */
void installSlotHooks();
}
