package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class AttrResultSet {
    public NameValueSeqUnitId attrValues;
    public NameValueUnitIdIterator rest;

    public AttrResultSet() {
    }

    public AttrResultSet(NameValueSeqUnitId attrValues, NameValueUnitIdIterator rest) {
        this.attrValues = attrValues;
        this.rest = rest;
    }
}
