package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class SelOrder {
    public AIDName attr;
    public boolean ascending;

    public SelOrder() {
    }

    public SelOrder(AIDName attr, boolean ascending) {
        this.attr = attr;
        this.ascending = ascending;
    }
}
