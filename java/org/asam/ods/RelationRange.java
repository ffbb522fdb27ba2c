package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class RelationRange {
    public short min;
    public short max;

    public RelationRange() {
    }

    public RelationRange(short min, short max) {
        this.min = min;
        this.max = max;
    }
}
