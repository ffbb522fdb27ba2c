package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ApplicationStructureValue {
    public ApplElem[] applElems;
    public ApplRel[] applRels;

    public ApplicationStructureValue() {
    }

    public ApplicationStructureValue(ApplElem[] applElems, ApplRel[] applRels) {
        this.applElems = applElems;
        this.applRels = applRels;
    }
}
