package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class JoinDef {
    public T_LONGLONG fromAID;
    public T_LONGLONG toAID;
    public String refName;
    public JoinType joiningType;

    public JoinDef() {
    }

    public JoinDef(T_LONGLONG fromAID, T_LONGLONG toAID, String refName, JoinType joiningType) {
        this.fromAID = fromAID;
        this.toAID = toAID;
        this.refName = refName;
        this.joiningType = joiningType;
    }
}
